// SPDX-License-Identifier: GPL-3.0-or-later
// The node as an h-node: our names registered with the WINS servers,
// refreshed at the TTL they grant and released at the stop. Without any
// server's answer the names go out by broadcast, as a b-node's do.
#include "winapi/node/node_impl.h"

#include "winapi/deadline.h"
#include "winapi/netbios/socket_util.h"

#include <algorithm>
#include <cstdio>
#include <sys/socket.h>

namespace netbios {

using os::Clock;
using namespace std::chrono_literals;

namespace {
// Names no server took are offered to the servers again this often.
constexpr std::chrono::seconds kRetryUnregistered{120};
// The stop waits this little for the release answers.
constexpr int kReleaseTries = 2;
constexpr std::chrono::milliseconds kReleaseWait{400};
} // namespace

std::vector<std::optional<wins::Reply>>
Node::Impl::winsExchange(int fd, Endpoint server, NameOpcode op,
                         const std::vector<std::size_t>& which, int tries,
                         std::chrono::milliseconds wait, bool interruptible) {
    std::vector<std::optional<wins::Reply>> replies(which.size());
    std::vector<std::uint16_t> ids(which.size());
    std::vector<std::string> packets(which.size());
    std::vector<Clock::time_point> waitUntil(which.size()); // after a WACK
    const Ipv4 me = ourAddressFor(server.address);
    for (std::size_t k = 0; k < which.size(); ++k) {
        const WinsName& n = winsNames[which[k]];
        ids[k] = nextDatagramId();
        packets[k] = buildNamePacket(wins::makeRequest(ids[k], op, n.name, n.group, me));
    }
    auto open = [&] {
        return std::count_if(replies.begin(), replies.end(), [](auto& r) { return !r; });
    };
    char buf[2048];
    for (int t = 0; t < tries && open() > 0; ++t) {
        auto end = Clock::now() + wait;
        for (std::size_t k = 0; k < which.size(); ++k) {
            if (replies[k])
                continue;
            if (waitUntil[k] > Clock::now())
                end = std::max(end, waitUntil[k]);
            else
                sock::sendTo(fd, packets[k], server);
        }
        while (open() > 0 && Clock::now() < end) {
            auto left = os::remaining(end) + 1ms;
            bool readable = interruptible ? waitReadable(fd, left) : sock::waitReadable(fd, left);
            if (interruptible && stopping)
                return replies;
            if (!readable)
                continue;
            sockaddr_in src{};
            socklen_t len = sizeof src;
            ssize_t got = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&src), &len);
            if (got <= 0 || static_cast<std::size_t>(got) > sizeof buf)
                continue;
            std::string_view bytes(buf, static_cast<std::size_t>(got));
            for (std::size_t k = 0; k < which.size(); ++k) {
                if (replies[k])
                    continue;
                auto r = wins::matchReply(bytes, sock::fromSockaddr(src), server, ids[k], op,
                                          winsNames[which[k]].name);
                if (!r)
                    continue;
                if (r->kind == wins::Reply::Kind::Wait) {
                    // The server asks another owner first; it answers later.
                    // One patience per name: WACKs without end must not hold us.
                    if (waitUntil[k] == Clock::time_point{}) {
                        waitUntil[k] = Clock::now() + std::chrono::seconds(r->ttl);
                        end = std::max(end, waitUntil[k]);
                    }
                } else {
                    replies[k] = r;
                }
                break;
            }
        }
    }
    return replies;
}

void Node::Impl::noteRefusal(const WinsName& n, Endpoint server, std::uint8_t rcode) {
    std::lock_guard lock(handlersMutex);
    if (conflictTold)
        return;
    conflictTold = true;
    std::fprintf(stderr,
                 "wispel: the WINS server at %s refused the NetBIOS name %s (error %u: %s); "
                 "messages to this name may go elsewhere. Give this computer another name "
                 "(WISPEL_COMPUTERNAME).\n",
                 formatIpv4(server.address).c_str(), n.name.toString().c_str(), rcode,
                 rcode == 6 ? "another computer holds it" : "the server will not take it");
}

void Node::Impl::winsRegister(int fd, NameOpcode op, std::vector<std::size_t> which) {
    const auto& servers = cfg().winsServers;
    // A refresh goes to the server that holds the names; what it does not
    // answer is registered anew with the servers in their order.
    std::vector<std::pair<std::size_t, NameOpcode>> plan;
    if (op != NameOpcode::Registration && !which.empty())
        if (auto holder = winsNames[which.front()].server)
            plan.emplace_back(*holder, op);
    for (std::size_t s = 0; s < servers.size(); ++s)
        plan.emplace_back(s, NameOpcode::Registration);
    for (auto [s, ask] : plan) {
        if (which.empty() || stopping)
            break;
        auto replies =
            winsExchange(fd, servers[s], ask, which, wins::kTries, wins::kRetryTimeout, true);
        std::vector<std::size_t> unanswered;
        std::lock_guard lock(winsMutex);
        for (std::size_t k = 0; k < which.size(); ++k) {
            WinsName& n = winsNames[which[k]];
            if (!replies[k]) {
                unanswered.push_back(which[k]);
                continue;
            }
            if (replies[k]->kind == wins::Reply::Kind::Negative) {
                // The servers share one table: another server would say the same.
                n.refused = true;
                n.server.reset();
                noteRefusal(n, servers[s], replies[k]->rcode);
                continue;
            }
            std::chrono::seconds ttl(wins::boundedTtl(
                replies[k]->ttl, static_cast<std::uint32_t>(cfg().winsMinTtl.count())));
            n.server = s;
            n.due = Clock::now() + ttl / 2;
        }
        which = std::move(unanswered);
    }
    if (which.empty() || stopping)
        return;
    {
        std::lock_guard lock(winsMutex);
        for (std::size_t i : which) {
            winsNames[i].server.reset();
            winsNames[i].due = Clock::now() + kRetryUnregistered;
        }
    }
    // As an h-node without its server: the names by broadcast, as at the
    // start of a b-node, once.
    if (broadcastFallback || !nameFd.valid())
        return;
    broadcastFallback = true;
    for (int i = 0; i < 3 && !stopping; ++i) {
        announce(nameFd.get(), NameOpcode::Registration);
        waitReadable(wakeFd.get(), 250ms);
    }
}

void Node::Impl::winsLoop() {
    os::UniqueFd s(sock::udpSocket({cfg().bindAddress, 0}));
    if (!s.valid()) {
        std::perror("wispel: no socket for the WINS server");
        return;
    }
    {
        std::lock_guard lock(winsMutex);
        winsNames.clear();
        broadcastFallback = false;
        for (const NodeStatusEntry& e : owner.ownNames())
            winsNames.push_back({e.name, (e.flags & kGroupFlag) != 0, {}, Clock::now(), false});
    }
    std::vector<std::size_t> all(winsNames.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    winsRegister(s.get(), NameOpcode::Registration, all);
    char buf[2048];
    while (!stopping) {
        std::optional<Clock::time_point> next;
        for (const WinsName& n : winsNames)
            if (!n.refused && (!next || n.due < *next))
                next = n.due;
        if (!next) {
            waitReadable(wakeFd.get()); // every name refused: only the stop
            break;
        }
        if (waitReadable(s.get(), os::remaining(*next) + 1ms)) {
            recv(s.get(), buf, sizeof buf, MSG_DONTWAIT); // late answers of no use now
            continue;
        }
        if (stopping)
            break;
        // What is due, per server that holds it (a refresh) or none (a new try).
        std::map<std::optional<std::size_t>, std::vector<std::size_t>> due;
        for (std::size_t i = 0; i < winsNames.size(); ++i)
            if (!winsNames[i].refused && winsNames[i].due <= Clock::now())
                due[winsNames[i].server].push_back(i);
        for (auto& [server, which] : due)
            winsRegister(s.get(), server ? NameOpcode::Refresh : NameOpcode::Registration, which);
    }
}

void Node::Impl::winsRelease() {
    std::lock_guard lock(winsMutex);
    os::UniqueFd s(sock::udpSocket({cfg().bindAddress, 0}));
    if (!s.valid())
        return;
    for (std::size_t server = 0; server < cfg().winsServers.size(); ++server) {
        std::vector<std::size_t> held;
        for (std::size_t i = 0; i < winsNames.size(); ++i)
            if (winsNames[i].server == server)
                held.push_back(i);
        if (!held.empty())
            winsExchange(s.get(), cfg().winsServers[server], NameOpcode::Release, held,
                         kReleaseTries, kReleaseWait, false);
    }
    winsNames.clear();
}

} // namespace netbios
