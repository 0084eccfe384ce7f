// A session client against a peer that answers slowly, piece by piece.
#include "winapi/netbios/session.h"
#include "winapi/netbios/socket_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;

TEST(SessionDeadlineTest, AFrameMustBeWholeWithinTheWaitGivenForIt) {
    int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = sock::toSockaddr({kLoopback, 0});
    ASSERT_EQ(bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listenFd, 1), 0);
    socklen_t len = sizeof a;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);

    const std::string frame = buildSessionPacket(SessionPacketType::Message, "\xFFSMB-late");
    std::thread peer([&] {
        int fd = accept(listenFd, nullptr, nullptr);
        std::string request;
        if (sock::recvExact(fd, 72, request, 2000ms) == 0 &&
            sock::sendAll(fd, buildSessionPacket(SessionPacketType::Positive, {}), 1000ms)) {
            // The header late, the rest later still: each piece within the
            // wait, the whole frame not.
            std::this_thread::sleep_for(300ms);
            sock::sendAll(fd, frame.substr(0, 4), 1000ms);
            std::this_thread::sleep_for(300ms);
            sock::sendAll(fd, frame.substr(4), 1000ms);
            std::this_thread::sleep_for(200ms);
        }
        close(fd);
    });

    SessionClient client;
    ASSERT_TRUE(client.open({kLoopback, sock::fromSockaddr(a).port}, Name::fromOem("PEERB", 3),
                            Name::fromOem("SENDERA", 0), 1000ms));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.receive(450ms));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(client.error(), SessionError::Timeout);
    EXPECT_LT(took, 580ms);
    peer.join();
    close(listenFd);
}

TEST(SessionDeadlineTest, TheSessionAnswerMustBeWholeWithinTheWaitForOpening) {
    int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = sock::toSockaddr({kLoopback, 0});
    ASSERT_EQ(bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listenFd, 1), 0);
    socklen_t len = sizeof a;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);

    const std::string answer =
        buildSessionPacket(SessionPacketType::Negative, std::string(1, char(0x82)));
    std::thread peer([&] {
        int fd = accept(listenFd, nullptr, nullptr);
        std::string request;
        if (sock::recvExact(fd, 72, request, 2000ms) == 0) {
            std::this_thread::sleep_for(300ms);
            sock::sendAll(fd, answer.substr(0, 4), 1000ms);
            std::this_thread::sleep_for(300ms);
            sock::sendAll(fd, answer.substr(4), 1000ms);
            std::this_thread::sleep_for(200ms);
        }
        close(fd);
    });

    SessionClient client;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.open({kLoopback, sock::fromSockaddr(a).port}, Name::fromOem("PEERB", 3),
                             Name::fromOem("SENDERA", 0), 450ms));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(client.error(), SessionError::Timeout);
    EXPECT_LT(took, 580ms);
    peer.join();
    close(listenFd);
}
