// SPDX-License-Identifier: GPL-3.0-or-later
// The datagram side of the node: fragments joined, mailslot writes handed
// to the handlers of their mailslot.
#include "winapi/node/node_impl.h"

#include "winapi/netbios/browse_frames.h"

#include "winapi/netbios/socket_util.h"
#include "winapi/smb/smb.h"

#include "winapi/ascii.h"
#include "winapi/overflow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>

namespace netbios {
namespace {

constexpr int kDatagramsPerWake = 256;

bool sameMailslot(std::string_view a, std::string_view b) {
    return ascii::equalNoCase(a, b);
}

} // namespace

void Node::Impl::deliver(const Datagram& d, Endpoint from) {
    bool forUs = owner.acceptsDatagramTo(d.destination);
    // Announcements go to names we do not hold (the masters' <1d>, <1e>), by
    // broadcast; we listen in on them.
    bool browse = d.type != DatagramType::DirectUnique;
    if (!forUs && !browse)
        return;
    auto write = smb::parseMailslotWrite(d.data);
    if (!write)
        return;
    if (browse && sameMailslot(write->mailslot, browse::kBrowseMailslot))
        hearBrowser(d, write->data, from.address);
    if (!forUs)
        return;
    // Held while handlers run, so that a removal can wait for them.
    std::lock_guard running(dispatchMutex);
    std::vector<std::function<void(const MailslotMessage&)>> targets;
    {
        std::lock_guard lock(handlersMutex);
        for (auto& [id, h] : mailslots)
            if (sameMailslot(h.first, write->mailslot))
                targets.push_back(h.second);
    }
    MailslotMessage m{write->mailslot, d.source, d.destination, from.address, write->data};
    for (auto& t : targets)
        t(m);
}

void Node::Impl::receiveDatagram(std::string_view bytes, Endpoint from) {
    auto d = parseDatagram(bytes);
    if (!d)
        return;
    std::optional<Datagram> whole;
    {
        std::lock_guard lock(fragmentsMutex);
        whole = fragments.add(*d, from);
    }
    if (whole)
        deliver(*whole, from);
}

void Node::Impl::datagramLoop() {
    // Room for the largest datagram, left unwritten: only what arrives
    // touches its pages.
    const std::size_t room = kMaxDatagram + 1;
    auto buf = std::make_unique_for_overwrite<char[]>(room);
    std::uint32_t droppedSeen = 0;
    // A flood reports drops with many datagrams: the texts are made once.
    const std::string bound = "the NetBIOS datagram socket's receive queue";
    const std::string limits = "the system's receive buffer, " +
                               std::to_string(Node::kReceiveBufferBytes >> 20) +
                               " MiB asked, net.core.rmem_max allowing; further datagrams are "
                               "dropped";
    while (!stopping) {
        if (!waitReadable(dgramFd.get()))
            continue;
        // Everything queued is taken at one wake-up (a bounded number, so a
        // stop is seen even under a flood).
        for (int taken = 0; taken < kDatagramsPerWake && !stopping; ++taken) {
            sockaddr_in src{};
            iovec io{buf.get(), room};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
            msghdr msg{};
            msg.msg_name = &src;
            msg.msg_namelen = sizeof src;
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t n = recvmsg(dgramFd.get(), &msg, MSG_DONTWAIT | MSG_TRUNC);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break; // drained (or an error the next wait shows again)
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    // The kernel's count since the socket was made.
                    std::uint32_t dropped;
                    std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                    if (dropped != droppedSeen)
                        overflow::count(bound, limits, std::uint32_t(dropped - droppedSeen));
                    droppedSeen = dropped;
                }
            if (n == 0 || static_cast<std::size_t>(n) > kMaxDatagram)
                continue;
            receiveDatagram(std::string_view(buf.get(), static_cast<std::size_t>(n)),
                            sock::fromSockaddr(src));
        }
    }
}

void Node::receiveDatagram(std::string_view packet, Endpoint from) {
    impl_->receiveDatagram(packet, from);
}

int Node::addMailslotHandler(std::string_view mailslot,
                             std::function<void(const MailslotMessage&)> handler) {
    std::lock_guard lock(impl_->handlersMutex);
    int id = impl_->nextHandlerId++;
    impl_->mailslots[id] = {std::string(mailslot), std::move(handler)};
    return id;
}

void Node::removeMailslotHandler(int id) {
    {
        std::lock_guard lock(impl_->handlersMutex);
        impl_->mailslots.erase(id);
    }
    // A delivery under way may still call the handler; wait until it is over
    // (a handler that removes itself runs on this thread and does not wait).
    std::lock_guard running(impl_->dispatchMutex);
}

} // namespace netbios
