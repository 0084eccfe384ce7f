// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the IPv4 address of a NetBIOS name: a short-lived cache, then the
// name servers (an h-node), then a broadcast query, then (when given) a
// unicast query, then the host resolver.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/name.h"
#include "winapi/netbios/name_packet.h"

#include <chrono>
#include <optional>
#include <vector>

namespace netbios {

struct ResolveOptions {
    // Where broadcast queries go; empty = interfaceBroadcasts().
    std::vector<Ipv4> broadcasts;
    // Destination port of the queries; 0 = platform nameServicePort.
    std::uint16_t port = 0;
    // Also ask this address directly (the computer itself).
    std::optional<Ipv4> unicastTo;
    // WINS servers, asked in order before any broadcast. The first that
    // answers decides for them all; a negative answer leaves the broadcast.
    // One that stays silent is passed over for kSilentServer.
    std::vector<Endpoint> nameServers;
    int serverTries = 3;
    std::chrono::milliseconds serverInterval{1500};
    // Tries of each query and the wait for answers after each, as B nodes do.
    int tries = 3;
    std::chrono::milliseconds interval{250};
    // Ask by broadcast first; off when a broadcast for the computer's other
    // name went unanswered just before (nobody would answer this one either).
    bool broadcast = true;
    // Fall back to getaddrinfo on the name (unique names only).
    bool hostResolver = true;
    bool useCache = true;
};

// Anyone on the LAN may answer a group query, so the members one query
// gathers have a ceiling.
constexpr std::size_t kMaxGroupAddresses = 64;
constexpr std::chrono::seconds kSilentServer{30};

struct Resolution {
    std::vector<Ipv4> addresses; // the unique owner, or the members of a group
    bool group = false;
};

// The addresses of `name`; nothing when no one answers. Safe from any thread;
// blocks at most serverTries * serverInterval per name server, tries *
// interval per query step, plus 2 s of the host resolver.
// With useCache, callers asking for the same name the same way share the
// one look-up in flight, and a name nobody answered is not asked again for
// a second.
std::optional<Resolution> resolveName(const Name& name, const ResolveOptions& options = {});

// Node status of the computer at `address` (the names it holds); nothing on
// no answer. Tries and waits as in options (broadcasts are not used).
std::optional<std::vector<NodeStatusEntry>> queryNodeStatus(Ipv4 address,
                                                            const ResolveOptions& options = {});

// Forgets every cached answer and silent server (tests; the cache keeps
// answers for 60 s, the names nobody answered for 1 s).
void clearResolverCache();

} // namespace netbios
