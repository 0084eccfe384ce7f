// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/wins.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace netbios::wins {

std::uint32_t boundedTtl(std::uint32_t granted, std::uint32_t shortest) {
    // Zero means "forever" to a name server; we refresh all the same.
    if (granted == 0)
        return kMaxTtl;
    // The inner min keeps the lower bound from exceeding the upper one, which std::clamp does not
    // allow. With the default shortest, a grant of 10 becomes 60 and 300000 stays as it is.
    return std::clamp(granted, std::min(shortest, kMaxTtl), kMaxTtl);
}

namespace {

// Tries a bare address, then an address after the last colon, then address and port. The order
// matters only for items with a colon.
std::optional<Endpoint> parseServer(std::string_view item) {
    if (auto ip = parseIpv4(item))
        return Endpoint{*ip, kServerPort};
    std::size_t colon = item.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // TAG:ADDRESS names a group of servers in Samba; we ask them all in order.
    if (auto ip = parseIpv4(item.substr(colon + 1)))
        return Endpoint{*ip, kServerPort};
    auto ip = parseIpv4(item.substr(0, colon));
    std::string_view port = item.substr(colon + 1);
    // strtol would accept signs and leading blanks, so only digits may reach it, and five of them
    // cannot overflow a long.
    if (!ip || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The copy supplies the terminating null that strtol needs and a string_view lacks.
    long n = std::strtol(std::string(port).c_str(), nullptr, 10);
    // Five digits still allow 0 and values such as 70000, which are no usable ports.
    if (n <= 0 || n > 65535)
        return std::nullopt;
    return Endpoint{*ip, static_cast<std::uint16_t>(n)};
}

} // namespace

std::vector<Endpoint> parseServers(std::string_view text) {
    std::vector<Endpoint> out;
    while (!text.empty() && out.size() < kMaxServers) {
        std::size_t start = text.find_first_not_of(" \t,");
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        // The last item has no separator after it; npos then becomes the length of the remaining
        // text.
        std::size_t end = std::min(text.find_first_of(" \t,"), text.size());
        auto server = parseServer(text.substr(0, end));
        text.remove_prefix(end);
        if (server && server->address != kAnyAddress &&
            std::find(out.begin(), out.end(), *server) == out.end())
            out.push_back(*server);
    }
    return out;
}

// Starts from a registration and overrides the fields that differ. A release always carries a TTL
// of 0, whatever the caller passed.
NamePacket makeRequest(std::uint16_t id, NameOpcode op, const Name& name, bool group, Ipv4 address,
                       std::uint32_t ttl) {
    NamePacket p = makeRegistration(id, name, group, address, op == NameOpcode::Release ? 0 : ttl);
    p.opcode = op;
    p.broadcast = false;
    p.recursionDesired = op != NameOpcode::Release;
    return p;
}

std::optional<Reply> matchReply(std::string_view bytes, Endpoint from, Endpoint server,
                                std::uint16_t id, NameOpcode asked, const Name& name) {
    // Checked before parsing, so packets from elsewhere cost no decoding.
    if (from.address != server.address || from.port != server.port)
        return std::nullopt;
    auto p = parseNamePacket(bytes);
    // The test for an empty answer list must precede the look at answers[0], here and for the TTLs
    // below.
    if (!p || !p->response || p->id != id || p->answers.empty() || !p->answers[0].name.sameAs(name))
        return std::nullopt;
    Reply r;
    r.rcode = p->rcode;
    switch (p->opcode) {
    // Accepted for every kind of request, as it only asks for more time. The wait is held between
    // 1 second and kMaxWack: 0 becomes 1 and 300 becomes 60.
    case NameOpcode::Wack:
        r.kind = Reply::Kind::Wait;
        r.ttl = std::clamp<std::uint32_t>(p->answers[0].ttl, 1,
                                          static_cast<std::uint32_t>(kMaxWack.count()));
        return r;
    // These three are interchangeable as answers, so a refresh may be answered as a registration.
    // Only a release needs its own opcode back.
    case NameOpcode::Registration:
    case NameOpcode::Refresh:
    case NameOpcode::RefreshAlt:
        if (asked == NameOpcode::Release)
            return std::nullopt;
        break;
    case NameOpcode::Release:
        if (asked != NameOpcode::Release)
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    r.kind = p->rcode == 0 ? Reply::Kind::Positive : Reply::Kind::Negative;
    // Passed on unbounded; a negative reply's TTL is dropped so that nobody takes it for a grant.
    r.ttl = r.kind == Reply::Kind::Positive ? p->answers[0].ttl : 0;
    return r;
}

} // namespace netbios::wins
