// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/name_probe.h"

#include "winapi/deadline.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/platform.h"
#include "winapi/unique_fd.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sys/socket.h>

namespace netbios {

// Flattens the alternatives into one list of names and sends a query for each over a single
// socket, then listens for one interval per round. A name's id is base plus its index in that
// list, so an answer leads back to its name and from there to its entry. The ids and the socket
// stay the same across rounds, so a late answer to an earlier round still counts. If there is
// nothing to ask or no socket, every entry comes back false.
std::vector<bool> probeNames(const std::vector<std::vector<Name>>& alternatives,
                             const ResolveOptions& o) {
    using os::Clock;
    std::vector<bool> answered(alternatives.size(), false);
    // Every name asked, flattened: its entry, the name.
    std::vector<std::pair<std::size_t, Name>> names;
    for (std::size_t i = 0; i < alternatives.size(); ++i)
        for (const Name& n : alternatives[i])
            names.emplace_back(i, n);
    if (names.empty())
        return answered;
    os::UniqueFd socket(sock::udpSocket({kAnyAddress, 0}));
    if (!socket.valid())
        return answered;
    const int fd = socket.get();
    std::vector<Ipv4> targets = o.broadcasts.empty() ? interfaceBroadcasts() : o.broadcasts;
    std::uint16_t port = o.port ? o.port : platform::config().nameServicePort;
    // One id per name, so an answer says which name it is for.
    auto base = static_cast<std::uint16_t>(std::random_device{}());
    std::size_t left = alternatives.size();
    for (int round = 0; round < std::max(1, o.tries) && left > 0; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // One answered alternative settles the whole entry, so its other names are not asked
            // again.
            if (answered[names[i].first])
                continue;
            std::string q = buildNamePacket(
                makeQuery(static_cast<std::uint16_t>(base + i), names[i].second, true));
            for (Ipv4 to : targets)
                sock::sendTo(fd, q, {to, port});
            // The name servers know the names of other subnets too.
            if (!o.nameServers.empty()) {
                // Uses the same id as the broadcast with the broadcast flag off, so the answer is
                // matched the same way whoever sends it.
                std::string direct = buildNamePacket(
                    makeQuery(static_cast<std::uint16_t>(base + i), names[i].second, false));
                for (Endpoint server : o.nameServers)
                    sock::sendTo(fd, direct, server);
            }
        }
        auto deadline = Clock::now() + o.interval;
        char buf[2048];
        while (left > 0 && Clock::now() < deadline) {
            if (!sock::waitReadable(fd, os::remaining(deadline) + std::chrono::milliseconds(1)))
                break;
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                continue;
            auto p = parseNamePacket(std::string_view(buf, static_cast<std::size_t>(n)));
            // A negative answer is skipped like noise: it does not settle the entry, and another
            // node may still answer for it.
            if (!p || !p->response || p->rcode != 0 || p->answers.empty())
                continue;
            // The subtraction wraps in 16 bits just as the ids do: with base 65535, the name at
            // index 2 is sent as id 1, and 1 - 65535 gives 2 again.
            std::size_t i = static_cast<std::uint16_t>(p->id - base);
            // The range test must come first, as the id can be anything. Skipping answered entries
            // keeps left from being lowered twice for one entry.
            if (i < names.size() && !answered[names[i].first] &&
                p->answers[0].name.sameAs(names[i].second)) {
                answered[names[i].first] = true;
                --left;
            }
        }
    }
    return answered;
}

} // namespace netbios
