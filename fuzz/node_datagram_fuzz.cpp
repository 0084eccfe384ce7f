// SPDX-License-Identifier: GPL-3.0-or-later
// Datagram service packets through the node's own handler, as its socket
// thread hands them over: the input is a row of packets (fuzz_input.h) from
// one peer, fragments joined by the node's reassembly, mailslot writes for
// our names delivered, browser frames heard (and the computers heard stay
// bounded in number). The node has no sockets.
#include "fuzz_input.h"
#include "fuzz_node.h"

#include "winapi/netbios/browse_table.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

struct World : fuzznode::FedNode {
    World() {
        for (const char* slot : {"\\MAILSLOT\\MESSNGR", "\\MAILSLOT\\BROWSE"})
            node.addMailslotHandler(slot, [this](const netbios::MailslotMessage& m) {
                if (!node.acceptsDatagramTo(m.destination) ||
                    m.data.size() > netbios::kMaxDatagram)
                    std::abort();
            });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World w;
    fuzzinput::Pieces pieces(data, size);
    std::string_view packet;
    while (pieces.next(packet))
        w.node.receiveDatagram(packet, {0x0A4D000B, 138});
    static unsigned runs = 0;
    if (++runs % 256 == 0 &&
        netbios::browse::heardTable().computers().size() > netbios::browse::HeardTable::kMaxComputers)
        std::abort();
    return 0;
}
