// SPDX-License-Identifier: GPL-3.0-or-later
// The session side of the node: incoming sessions, each on its own thread,
// so none waits for another; bounded in number, per peer, in time and in
// frame size, so that no peer can hold the service for others.
#include "winapi/node/node_impl.h"

#include "winapi/deadline.h"
#include "winapi/netbios/session.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/overflow.h"

#include <sys/socket.h>

namespace netbios {
namespace {

using namespace std::chrono_literals;

constexpr auto kRequestWait = 10s; // for the session request after connect
constexpr auto kFrameWait = 10s;   // for the rest of a frame once it began

} // namespace

// The one second bound matters beyond this session: sessionLoop calls this with sessionsMutex
// held, so a caller that doesn't read can keep the lock no longer than that.
void Node::Impl::refuse(int fd, std::uint8_t code) {
    sock::sendAll(fd, buildSessionPacket(SessionPacketType::Negative, std::string(1, char(code))),
                  1s);
}

// Runs one session on the calling thread: request, answer, then a loop of frames to the handler.
// Returning is the only way it ends a session; the descriptor stays open and belongs to the
// caller.
void Node::Impl::serveSession(int fd, Endpoint peer) {
    auto deadline = os::Clock::now() + cfg().messageDeadline;
    // Caps a wait by what is left of the deadline: with 4 s left, kRequestWait gives 4 s, not 10.
    // The deadline is captured by reference, so a renewal below counts here too.
    auto until = [&](std::chrono::milliseconds most) {
        return std::min(most, os::remaining(deadline));
    };
    std::string header, payload;
    if (sock::recvExact(fd, 4, header, until(kRequestWait)) != sock::ReadResult::Ok)
        return;
    auto h = parseSessionHeader(header);
    if (!h || h->type != SessionPacketType::Request || h->length > 512 ||
        sock::recvExact(fd, h->length, payload, until(kFrameWait)) != sock::ReadResult::Ok)
        return;
    auto req = parseSessionRequest(payload);
    if (!req) {
        refuse(fd, kUnspecifiedError);
        return;
    }
    if (!owner.acceptsSessionTo(req->called)) {
        refuse(fd, kCalledNameNotPresent);
        return;
    }
    SessionFactory factory;
    {
        // Copied under the lock and called without it, so setSessionFactory can replace the
        // factory meanwhile; sessions already open keep the handler they got.
        std::lock_guard lock(handlersMutex);
        factory = sessions;
    }
    // The handler runs on this thread, so the flag needs no lock; it lives
    // longer than the handler, which goes before this returns.
    bool delivered = false;
    SessionHandler handler =
        factory ? factory({peer, req->called, req->calling, [&delivered] { delivered = true; }})
                : nullptr;
    if (!handler) {
        refuse(fd, kNotListeningOnCalled);
        return;
    }
    if (!sock::sendAll(fd, buildSessionPacket(SessionPacketType::Positive, {}), until(kFrameWait)))
        return;
    while (!stopping) {
        // Between frames a peer may stay idle for the whole remaining deadline. Keep-alives do not
        // extend it; only a delivered message does.
        if (sock::recvExact(fd, 4, header, os::remaining(deadline)) != sock::ReadResult::Ok)
            return;
        h = parseSessionHeader(header);
        if (!h || h->length > cfg().maxSessionFrame)
            return;
        if (sock::recvExact(fd, h->length, payload, until(kFrameWait)) != sock::ReadResult::Ok)
            return;
        if (h->type == SessionPacketType::KeepAlive)
            continue;
        if (h->type != SessionPacketType::Message)
            return;
        auto reply = handler(payload);
        // Reading the flag also clears it, so each delivery renews the deadline once and a frame
        // that only continues a message renews nothing.
        if (std::exchange(delivered, false))
            deadline = os::Clock::now() + cfg().messageDeadline;
        // No reply from the handler ends the session. The reply gets the full kFrameWait even when
        // the deadline is nearer.
        if (!reply ||
            !sock::sendAll(fd, buildSessionPacket(SessionPacketType::Message, *reply), kFrameWait))
            return;
    }
}

std::size_t Node::Impl::servedSessionsOf(Ipv4 peer) const {
    std::size_t n = 0;
    for (const Session& s : active)
        if (s.peer == peer && !s.ended && !s.done && s.serving)
            ++n;
    return n;
}

// Needs sessionsMutex held. The count starts at the caller's own: if A holds 3 and B holds 5, a
// call from A ends B's newest session, while a call from B finds nobody above 5 and gets false.
// Among equals the lowest address is taken.
bool Node::Impl::makeRoomFor(Ipv4 peer) {
    std::map<Ipv4, std::size_t> held;
    for (const Session& s : active)
        if (!s.ended && !s.done)
            ++held[s.peer];
    std::optional<Ipv4> busiest;
    std::size_t most = held[peer];
    for (const auto& [address, count] : held)
        if (count > most) {
            most = count;
            busiest = address;
        }
    if (!busiest)
        return false;
    Session* newest = nullptr;
    for (Session& s : active)
        if (s.peer == *busiest && !s.ended && !s.done && (!newest || s.order > newest->order))
            newest = &s;
    newest->ended = true;
    // Shut down, not closed: this wakes the session's thread out of its read, and the entry stays
    // in the list until reapSessions joins it.
    shutdown(newest->fd.get(), SHUT_RDWR);
    sessionTurn.notify_all();
    return true;
}

bool Node::Impl::waitTurn(Session& s) {
    std::unique_lock lock(sessionsMutex);
    sessionTurn.wait_for(lock, cfg().sessionTurnWait, [&] {
        return stopping || s.ended || servedSessionsOf(s.peer) < cfg().maxSessionsPerPeer;
    });
    // The wait may also have ended by timeout, so the conditions are tested again. The lock is
    // still held up to setting `serving`, so two sessions of one peer cannot both take its last
    // turn.
    if (stopping || s.ended || servedSessionsOf(s.peer) >= cfg().maxSessionsPerPeer)
        return false;
    s.serving = true;
    return true;
}

void Node::Impl::runSession(Session& s, Endpoint peer) {
    const int fd = s.fd.get();
    if (waitTurn(s)) {
        serveSession(fd, peer);
    } else {
        // Only a session that timed out waiting is told why; one that was ended or meets the stop
        // is just shut down.
        bool ended;
        {
            std::lock_guard lock(sessionsMutex);
            ended = s.ended || stopping;
        }
        if (!ended)
            refuse(fd, kInsufficientResources);
    }
    shutdown(fd, SHUT_RDWR);
    {
        std::lock_guard lock(sessionsMutex);
        s.serving = false;
        s.done = true;
    }
    sessionTurn.notify_all();
}

// The threads are joined after the lock is released, because runSession needs sessionsMutex to
// finish. Splicing moves the list nodes without relocating the sessions, so the references their
// threads hold stay valid.
void Node::Impl::reapSessions(bool all) {
    std::list<Session> finished;
    {
        std::lock_guard lock(sessionsMutex);
        for (auto it = active.begin(); it != active.end();) {
            if (all || it->done) {
                if (all)
                    shutdown(it->fd.get(), SHUT_RDWR);
                auto next = std::next(it);
                finished.splice(finished.end(), active, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    sessionTurn.notify_all(); // the waiting ones see the stop
    // Only the reaper closes a session's socket (as `finished` goes), after
    // its thread ended, so a shutdown above never hits a number the system
    // gave out again.
    for (Session& s : finished)
        if (s.thread.joinable())
            s.thread.join();
}

void Node::Impl::sessionLoop() {
    // A burst of callers past the bound meets it with each: the texts are made once.
    const std::string bound = "the NetBIOS session service";
    const std::string limits = std::to_string(cfg().maxSessions) + " sessions at once, " +
                               std::to_string(cfg().maxSessionsPerPeer) +
                               " served per address; further callers are refused";
    while (!stopping) {
        if (!waitReadable(listenFd.get()))
            continue;
        sockaddr_in src{};
        socklen_t len = sizeof src;
        os::UniqueFd fd(
            accept4(listenFd.get(), reinterpret_cast<sockaddr*>(&src), &len, SOCK_CLOEXEC));
        if (!fd.valid())
            continue;
        // Must come before the lock below, as reapSessions takes the same non-recursive mutex.
        reapSessions(false); // finished ones make room
        const Endpoint peer = sock::fromSockaddr(src);
        std::lock_guard lock(sessionsMutex);
        std::size_t live = 0;
        for (const Session& s : active)
            live += !s.ended && !s.done;
        // Sessions still waiting for their turn count as live; ended ones do not, even while their
        // threads wind down.
        if (live >= cfg().maxSessions && !makeRoomFor(peer.address)) {
            overflow::count(bound, limits, 1, overflow::Kind::Refused);
            refuse(fd.get(), kInsufficientResources);
            continue;
        }
        Session& s = active.emplace_back();
        s.fd = std::move(fd);
        s.peer = peer.address;
        s.order = ++sessionsAccepted;
        // The thread starts with sessionsMutex held, so it blocks in waitTurn until this entry is
        // complete. A list keeps `s` in place as others come and go.
        s.thread = std::thread([this, &s, peer] { runSession(s, peer); });
    }
    reapSessions(true);
}

// Serves directly on the caller's thread, outside the list of active sessions and so without its
// limits or turns.
void Node::serveSession(int fd, Endpoint peer) {
    impl_->serveSession(fd, peer);
}

// An empty handler clears the factory, and new sessions are then refused with
// kNotListeningOnCalled.
void Node::setMessageHandler(smb::MessageSession::Handler handler) {
    if (!handler) {
        setSessionFactory(nullptr);
        return;
    }
    setSessionFactory([handler](const SessionInfo& info) -> SessionHandler {
        // The deadline is renewed after the handler returns, whether or not it took the message.
        auto whole = [handler, delivered = info.delivered](const smb::ReceivedMessage& m) {
            bool taken = handler(m);
            if (delivered)
                delivered();
            return taken;
        };
        // Held by shared_ptr so that copies of the returned function work on one message state per
        // connection.
        auto s = std::make_shared<smb::MessageSession>(info.peer.address, info.called, info.calling,
                                                       whole);
        return [s](std::string_view frame) { return s->handle(frame); };
    });
}

void Node::setSessionFactory(SessionFactory factory) {
    std::lock_guard lock(impl_->handlersMutex);
    impl_->sessions = std::move(factory);
}

} // namespace netbios
