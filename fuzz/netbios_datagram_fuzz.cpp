// Datagrams on UDP 138: the input is cut into fragments (the first byte says
// how many), each parsed and fed to the reassembler; whole datagrams are read
// as mailslot writes.
#include "winapi/netbios/datagram.h"
#include "winapi/smb/smb.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t pieces = data[0] % 4 + 1;
    netbios::Reassembler::Limits limits;
    limits.maxPending = 2;
    limits.maxBytes = 4096;
    netbios::Reassembler r(limits);
    std::size_t chunk = rest.size() / pieces + 1;
    for (std::size_t i = 0; i < pieces && !rest.empty(); ++i) {
        std::string_view piece = rest.substr(0, chunk);
        rest.remove_prefix(piece.size());
        auto d = netbios::parseDatagram(piece);
        if (!d)
            continue;
        if (auto whole = r.add(*d, {d->sourceIp, d->sourcePort}))
            smb::parseMailslotWrite(whole->data);
    }
    return 0;
}
