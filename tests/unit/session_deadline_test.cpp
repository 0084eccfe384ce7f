// SPDX-License-Identifier: GPL-3.0-or-later
// A session client against a peer that answers slowly, piece by piece.
#include "winapi/netbios/session.h"
#include "winapi/netbios/socket_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;

namespace {

// A peer on loopback that takes the session request, accepts it when asked
// to, then sends `late` in two pieces 300 ms apart: each piece comes within
// a 450 ms wait, the whole of it does not.
class SlowPeer {
public:
    SlowPeer(bool acceptSession, std::string late) {
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = sock::toSockaddr({kLoopback, 0});
        // listen comes before the thread starts, so a client may connect at once and wait in the
        // backlog until accept takes it.
        bound_ = bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 listen(listenFd_, 1) == 0;
        socklen_t len = sizeof a;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        address_ = {kLoopback, sock::fromSockaddr(a).port};
        thread_ = std::thread([this, acceptSession, late = std::move(late)] {
            int fd = accept(listenFd_, nullptr, nullptr);
            std::string request;
            // A request is 72 bytes: a 4-byte header and two encoded names of 34 bytes each.
            // Without acceptSession nothing is sent here, and `late` itself is the session answer.
            if (sock::recvExact(fd, 72, request, 2000ms) == sock::ReadResult::Ok &&
                (!acceptSession ||
                 sock::sendAll(fd, buildSessionPacket(SessionPacketType::Positive, {}), 1000ms))) {
                std::this_thread::sleep_for(300ms);
                // These 4 bytes are the packet header, so the client knows the length but lacks
                // the body for another 300 ms. `late` must hold at least 4 bytes, or substr(4)
                // throws.
                sock::sendAll(fd, late.substr(0, 4), 1000ms);
                std::this_thread::sleep_for(300ms);
                sock::sendAll(fd, late.substr(4), 1000ms);
                std::this_thread::sleep_for(200ms);
            }
            close(fd);
        });
    }
    ~SlowPeer() {
        // The thread uses listenFd_, so it is joined before the close. accept has no time limit: a
        // bound peer must be connected to once, or the join does not return.
        thread_.join();
        close(listenFd_);
    }
    bool bound() const { return bound_; }
    Endpoint address() const { return address_; }

private:
    int listenFd_ = -1;
    bool bound_ = false;
    Endpoint address_{};
    std::thread thread_;
};

const Name kCalled = Name::fromOem("PEERB", 3);
const Name kCalling = Name::fromOem("SENDERA", 0);

} // namespace

TEST(SessionDeadline, AFrameMustBeWholeWithinTheWaitGivenForIt) {
    SlowPeer peer(true, buildSessionPacket(SessionPacketType::Message, "\xFFSMB-late"));
    ASSERT_TRUE(peer.bound());
    SessionClient client;
    ASSERT_TRUE(client.open(peer.address(), kCalled, kCalling, 1000ms));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.receive(450ms));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(client.error(), SessionError::Timeout);
    // The header comes at about 300 ms and the body at 600. One deadline for the frame ends at
    // 450; a wait restarted by each piece would last to 600. 580 tells the two apart.
    EXPECT_LT(took, 580ms);
}

TEST(SessionDeadline, TheSessionAnswerMustBeWholeWithinTheWaitForOpening) {
    SlowPeer peer(false, buildSessionPacket(SessionPacketType::Negative, std::string(1, '\x82')));
    ASSERT_TRUE(peer.bound());
    SessionClient client;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.open(peer.address(), kCalled, kCalling, 450ms));
    auto took = std::chrono::steady_clock::now() - start;
    // The refusal's header arrives in time but its code byte does not, so the error is the timeout
    // and not the refusal.
    EXPECT_EQ(client.error(), SessionError::Timeout);
    EXPECT_LT(took, 580ms);
}
