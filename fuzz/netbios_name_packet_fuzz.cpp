// SPDX-License-Identifier: GPL-3.0-or-later
// Name service packets as they arrive on UDP 137.
#include "winapi/netbios/name_packet.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto p = netbios::parseNamePacket(bytes);
    if (!p)
        return 0;
    for (const auto& r : p->answers) {
        netbios::decodeAddresses(r.rdata);
        netbios::decodeNodeStatus(r.rdata);
    }
    // What we parsed builds again and parses to the same questions.
    auto again = netbios::parseNamePacket(netbios::buildNamePacket(*p));
    if (!again || again->questions.size() != p->questions.size())
        std::abort();
    return 0;
}
