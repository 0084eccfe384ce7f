// SPDX-License-Identifier: GPL-3.0-or-later
// Datagrams on UDP 138 at the parser and the reassembler, with small limits
// so that they are reached: the input is a row of packets (fuzz_input.h),
// each parsed and fed to the reassembler, the peer taken from the datagram's
// own source; whole datagrams are read as mailslot writes.
#include "fuzz_input.h"

#include "winapi/netbios/datagram.h"
#include "winapi/smb/smb.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    netbios::Reassembler::Limits limits;
    limits.maxPending = 2;
    limits.maxBytes = 4096;
    netbios::Reassembler r(limits);
    fuzzinput::Pieces pieces(data, size);
    std::string_view packet;
    while (pieces.next(packet)) {
        auto d = netbios::parseDatagram(packet);
        if (!d)
            continue;
        if (auto whole = r.add(*d, {d->sourceIp, d->sourcePort})) {
            if (whole->data.size() > limits.maxBytes)
                std::abort();
            smb::parseMailslotWrite(whole->data);
        }
        if (r.pending() > limits.maxPending)
            std::abort();
    }
    return 0;
}
