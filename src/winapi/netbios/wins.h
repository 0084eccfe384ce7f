// SPDX-License-Identifier: GPL-3.0-or-later
// The name server client's packets (WINS, the NBNS of an h-node): the
// requests it sends for our names and the one test every reply must pass.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/name.h"
#include "winapi/netbios/name_packet.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace netbios::wins {

constexpr std::uint16_t kServerPort = 137;
// More servers than this are not asked: each one a dead server costs a wait.
constexpr std::size_t kMaxServers = 4;

// Waits for a unicast request to a name server: three tries, each waited
// for this long, as Windows asks its WINS servers.
constexpr int kTries = 3;
constexpr std::chrono::milliseconds kRetryTimeout{1500};
// A WACK asks for patience; what it asks for is held to this.
constexpr std::chrono::seconds kMaxWack{60};

// The TTL we ask for, and the bounds a server's answer is held to: a server
// that grants seconds must not make us refresh in a loop, one that grants
// years must not make it forget us for good.
constexpr std::uint32_t kRequestedTtl = 300000;
constexpr std::uint32_t kMinTtl = 60;
constexpr std::uint32_t kMaxTtl = 7 * 24 * 3600;
std::uint32_t boundedTtl(std::uint32_t granted, std::uint32_t shortest = kMinTtl);

// Servers as smb.conf's `wins server` or WISPEL_WINS_SERVER give them,
// separated by blanks or commas: `10.0.0.1`, `10.0.0.1:1137` (a port, for
// tests) or Samba's `TAG:10.0.0.1`. Anything else is skipped; the first
// kMaxServers count, duplicates once.
std::vector<Endpoint> parseServers(std::string_view text);

// A registration, refresh or release of one of our names, sent unicast to
// a server (no broadcast flag; recursion desired for the first two).
NamePacket makeRequest(std::uint16_t id, NameOpcode op, const Name& name, bool group, Ipv4 address,
                       std::uint32_t ttl = kRequestedTtl);

struct Reply {
    enum class Kind { Positive, Negative, Wait } kind = Kind::Negative;
    std::uint8_t rcode = 0;
    std::uint32_t ttl = 0; // granted as sent (see boundedTtl), or for Wait the wait in seconds
};

// What a packet from `from` says about our request `asked` with `id` for
// `name` sent to `server`; nothing when it is not an answer to that
// request: another id, source, name or kind of request, not a response, or
// not well-formed. Servers answer a refresh as a registration.
std::optional<Reply> matchReply(std::string_view bytes, Endpoint from, Endpoint server,
                                std::uint16_t id, NameOpcode asked, const Name& name);

} // namespace netbios::wins
