// SPDX-License-Identifier: GPL-3.0-or-later
// What a WINS server (or anyone) sends back to our registrations, refreshes
// and releases: WACKs, answers, garbage; and the servers a setting names.
#include "winapi/netbios/wins.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace netbios;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Endpoint server{0x0A010002, wins::kServerPort};
    auto p = parseNamePacket(bytes);
    // The request's own id and name, so the fuzzer reaches every kind of answer.
    const std::uint16_t id = p ? p->id : 0;
    const Name name = p && !p->answers.empty() ? p->answers[0].name : Name::fromOem("PEERB", 0);
    for (NameOpcode op : {NameOpcode::Registration, NameOpcode::Refresh, NameOpcode::Release}) {
        auto r = wins::matchReply(bytes, server, server, id, op, name);
        if (r && r->kind == wins::Reply::Kind::Wait &&
            (r->ttl < 1 || r->ttl > static_cast<std::uint32_t>(wins::kMaxWack.count())))
            std::abort();
        if (r && r->kind == wins::Reply::Kind::Positive) {
            std::uint32_t ttl = wins::boundedTtl(r->ttl);
            if (ttl < wins::kMinTtl || ttl > wins::kMaxTtl)
                std::abort();
        }
        // From anyone else it is never an answer.
        if (wins::matchReply(bytes, {server.address + 1, server.port}, server, id, op, name))
            std::abort();
    }
    if (wins::parseServers(bytes).size() > wins::kMaxServers)
        std::abort();
    return 0;
}
