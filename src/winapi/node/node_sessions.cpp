// The session side of the node: incoming sessions, each on its own thread,
// so none waits for another; bounded in number, in idle time and in frame
// size.
#include "winapi/node/node_impl.h"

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

void Node::Impl::refuse(int fd, std::uint8_t code) {
    sock::sendAll(fd, buildSessionPacket(SessionPacketType::Negative, std::string(1, char(code))),
                  1s);
}

void Node::Impl::serveSession(int fd, Endpoint peer) {
    std::string header, payload;
    if (sock::recvExact(fd, 4, header, kRequestWait) != sock::ReadResult::Ok)
        return;
    auto h = parseSessionHeader(header);
    if (!h || h->type != SessionPacketType::Request || h->length > 512 ||
        sock::recvExact(fd, h->length, payload, kFrameWait) != sock::ReadResult::Ok)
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
        std::lock_guard lock(handlersMutex);
        factory = sessions;
    }
    SessionHandler handler = factory ? factory({peer, req->called, req->calling}) : nullptr;
    if (!handler) {
        refuse(fd, kNotListeningOnCalled);
        return;
    }
    if (!sock::sendAll(fd, buildSessionPacket(SessionPacketType::Positive, {}), kFrameWait))
        return;
    while (!stopping) {
        if (sock::recvExact(fd, 4, header, cfg().sessionIdle) != sock::ReadResult::Ok)
            return;
        h = parseSessionHeader(header);
        if (!h || h->length > cfg().maxSessionFrame)
            return;
        if (sock::recvExact(fd, h->length, payload, kFrameWait) != sock::ReadResult::Ok)
            return;
        if (h->type == SessionPacketType::KeepAlive)
            continue;
        if (h->type != SessionPacketType::Message)
            return;
        auto reply = handler(payload);
        if (!reply ||
            !sock::sendAll(fd, buildSessionPacket(SessionPacketType::Message, *reply), kFrameWait))
            return;
    }
}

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
    const std::string limits =
        std::to_string(cfg().maxSessions) + " sessions at once; further callers are refused";
    while (!stopping) {
        if (!waitReadable(listenFd.get()))
            continue;
        sockaddr_in src{};
        socklen_t len = sizeof src;
        os::UniqueFd fd(
            accept4(listenFd.get(), reinterpret_cast<sockaddr*>(&src), &len, SOCK_CLOEXEC));
        if (!fd.valid())
            continue;
        reapSessions(false); // finished ones make room
        std::lock_guard lock(sessionsMutex);
        if (active.size() >= cfg().maxSessions) {
            overflow::count(bound, limits, 1, overflow::Kind::Refused);
            refuse(fd.get(), kInsufficientResources);
            continue;
        }
        Session& s = active.emplace_back();
        s.fd = std::move(fd);
        s.thread = std::thread([this, &s, fd = s.fd.get(), peer = sock::fromSockaddr(src)] {
            serveSession(fd, peer);
            shutdown(fd, SHUT_RDWR);
            s.done = true;
        });
    }
    reapSessions(true);
}

void Node::serveSession(int fd, Endpoint peer) {
    impl_->serveSession(fd, peer);
}

void Node::setMessageHandler(smb::MessageSession::Handler handler) {
    if (!handler) {
        setSessionFactory(nullptr);
        return;
    }
    setSessionFactory([handler](const SessionInfo& info) -> SessionHandler {
        auto s = std::make_shared<smb::MessageSession>(info.peer.address, info.called, info.calling,
                                                       handler);
        return [s](std::string_view frame) { return s->handle(frame); };
    });
}

void Node::setSessionFactory(SessionFactory factory) {
    std::lock_guard lock(impl_->handlersMutex);
    impl_->sessions = std::move(factory);
}

} // namespace netbios
