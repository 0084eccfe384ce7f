// SPDX-License-Identifier: GPL-3.0-or-later
// The name service side of the node: our registrations, answers to queries
// and node status requests, the defence of our names and their conflicts.
#include "winapi/node/node_impl.h"

#include "winapi/deadline.h"
#include "winapi/netbios/socket_util.h"

#include <algorithm>
#include <cstdio>
#include <sys/socket.h>

namespace netbios {

using os::Clock;
using namespace std::chrono_literals;

void Node::Impl::announce(int fd, NameOpcode op) {
    for (Ipv4 b : broadcasts()) {
        Ipv4 me = ourAddressFor(b);
        for (const NodeStatusEntry& e : owner.ownNames()) {
            auto p = makeRegistration(nextDatagramId(), e.name, e.flags & kGroupFlag, me,
                                      op == NameOpcode::Release ? 0 : kNameTtl);
            p.opcode = op;
            sock::sendTo(fd, buildNamePacket(p), {b, cfg().namePort});
        }
    }
}

bool Node::Impl::ownUnique(const Name& n) const {
    return n.sameAs(computer(kWorkstation)) || n.sameAs(computer(kMessenger));
}

// Someone else registers our computer name: defend it, as B nodes do, so
// that the newcomer learns the name is taken.
void Node::Impl::defend(const NamePacket& p, Endpoint from) {
    const Question& q = p.questions[0];
    if (!ownUnique(q.name) || p.additional.empty())
        return;
    auto claimed = decodeAddresses(p.additional[0].rdata);
    Ipv4 me = ourAddressFor(from.address);
    if (claimed.empty() || claimed[0].address == me || (claimed[0].flags & kGroupFlag))
        return;
    NamePacket no = makePositiveAnswer(p.id, q.name, 0, {{0, me}});
    no.opcode = NameOpcode::Registration;
    no.rcode = 6; // ACT_ERR: the name is in use
    sock::sendTo(nameFd.get(), buildNamePacket(no), from);
}

// Our own registration was defended: another computer has our name. Only
// for broadcast registrations: an h-node hears its answers from its server.
void Node::Impl::noteConflict(const NamePacket& p, Endpoint from) {
    if ((!cfg().winsServers.empty() && !broadcastFallback) || p.answers.empty() ||
        !ownUnique(p.answers[0].name) || from.address == ourAddressFor(from.address))
        return;
    std::lock_guard lock(handlersMutex);
    if (conflictTold)
        return;
    conflictTold = true;
    std::fprintf(stderr,
                 "wispel: the computer at %s already uses the NetBIOS name %s; messages to "
                 "this name may go there. Give this computer another name "
                 "(WISPEL_COMPUTERNAME).\n",
                 formatIpv4(from.address).c_str(), p.answers[0].name.toString().c_str());
}

void Node::Impl::answerName(std::string_view bytes, Endpoint from) {
    auto p = parseNamePacket(bytes);
    if (p && p->response && p->opcode == NameOpcode::Registration && p->rcode != 0) {
        noteConflict(*p, from);
        return;
    }
    if (!p || p->response || p->questions.size() != 1)
        return;
    if (p->opcode == NameOpcode::Registration) {
        defend(*p, from);
        return;
    }
    if (p->opcode != NameOpcode::Query)
        return;
    const Question& q = p->questions[0];
    auto names = owner.ownNames();
    if (q.type == kTypeNBSTAT) {
        bool forUs = q.name.oem() == "*" ||
                     std::any_of(names.begin(), names.end(), [&](const NodeStatusEntry& e) {
                         return !(e.flags & kGroupFlag) && e.name.sameAs(q.name);
                     });
        if (forUs)
            sock::sendTo(nameFd.get(), buildNamePacket(makeNodeStatusAnswer(p->id, q.name, names)),
                         from);
        return;
    }
    if (q.type != kTypeNB)
        return;
    for (const NodeStatusEntry& e : names) {
        if (!e.name.sameAs(q.name))
            continue;
        NameAddress a{static_cast<std::uint16_t>(e.flags & kGroupFlag),
                      ourAddressFor(from.address)};
        sock::sendTo(nameFd.get(),
                     buildNamePacket(makePositiveAnswer(p->id, q.name, kNameTtl, {a})), from);
        return;
    }
    // Unicast queries for names we do not hold get a negative answer;
    // broadcast ones are left to their owners.
    if (!p->broadcast) {
        NamePacket no = makePositiveAnswer(p->id, q.name, 0, {});
        no.answers[0].rdata.clear();
        no.rcode = 3; // NAM_ERR
        sock::sendTo(nameFd.get(), buildNamePacket(no), from);
    }
}

void Node::Impl::nameLoop() {
    // An h-node registers with its servers; the WINS thread broadcasts only
    // when none answers.
    int announced = cfg().winsServers.empty() ? 0 : 3;
    auto nextAnnounce = Clock::now();
    char buf[2048];
    while (!stopping) {
        if (cfg().announce && announced < 3 && Clock::now() >= nextAnnounce) {
            announce(nameFd.get(), NameOpcode::Registration);
            ++announced;
            nextAnnounce = Clock::now() + 250ms;
        }
        // Between the announcements at start it waits for the next one;
        // then only for a packet (or the stop).
        std::optional<std::chrono::milliseconds> untilAnnounce;
        if (cfg().announce && announced < 3)
            untilAnnounce = os::remaining(nextAnnounce) + 1ms;
        if (!waitReadable(nameFd.get(), untilAnnounce))
            continue;
        sockaddr_in src{};
        socklen_t len = sizeof src;
        ssize_t n = recvfrom(nameFd.get(), buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&src), &len);
        if (n <= 0 || static_cast<std::size_t>(n) > sizeof buf)
            continue;
        answerName(std::string_view(buf, static_cast<std::size_t>(n)), sock::fromSockaddr(src));
    }
}

void Node::receiveNamePacket(std::string_view packet, Endpoint from) {
    impl_->answerName(packet, from);
}

} // namespace netbios
