// SPDX-License-Identifier: GPL-3.0-or-later
#include "netbios_support.h"
#include "winapi/netbios/session.h"
#include "winapi/netbios/socket_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;

namespace {

// Session packets are checked first without a network: headers parse to a length or are refused,
// and a captured session request survives parsing and rebuilding. The client is then driven over
// loopback against OneShotServer, which takes one connection, reads the request and sends a canned
// answer. A case passes when opening, receiving and the client's final error all match its row.
// Each server must get its connection, since its destructor joins a thread that waits in accept.
TEST(SessionFrames, HeadersAndTheSessionRequest) {
    struct Case {
        std::string header;
        std::optional<std::size_t> length;
    } cases[] = {
        {nbtest::fromHex("00000010"), 16},
        {nbtest::fromHex("0001ffff"), 0x1FFFF}, // 17-bit length
        {nbtest::fromHex("85000000"), 0},
        {nbtest::fromHex("00020000"), std::nullopt}, // reserved flag bit
        {nbtest::fromHex("86000000"), std::nullopt}, // unknown type
        {nbtest::fromHex("000000"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto h = parseSessionHeader(c.header);
        // Compares optionals, so a refused header (nullopt) stays distinct from a valid one of
        // length 0, such as the 85000000 case.
        EXPECT_EQ(h ? std::optional<std::size_t>(h->length) : std::nullopt, c.length);
    }
    // 0x10005 needs the 17th length bit, which travels as the low bit of the flag byte: 00 01 00
    // 05.
    EXPECT_EQ(
        buildSessionPacket(SessionPacketType::Message, std::string(0x10005, 'x')).substr(0, 4),
        nbtest::fromHex("00010005"));

    std::string request = nbtest::fixture("netbios/smbclient_session_request");
    // The parser takes the body without the 4-byte header, while buildSessionRequest returns the
    // whole packet, header included.
    auto r = parseSessionRequest(request.substr(4));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->called.toString(), "PEERB<03>");
    EXPECT_EQ(r->calling.toString(), "SENDERC<00>");
    EXPECT_EQ(buildSessionRequest(r->called, r->calling), request);
    // An encoded name takes 34 bytes, so 40 bytes end inside the second one.
    EXPECT_FALSE(parseSessionRequest(request.substr(4, 40)));
}

// A one-connection server that answers the session request with `answer`.
struct OneShotServer {
    int listenFd = socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    std::thread thread;
    // Binding to port 0 lets the system choose, and getsockname tells which port it was. Listening
    // starts before the thread does, so a client may connect before accept is reached.
    explicit OneShotServer(std::string answer) {
        sockaddr_in a = sock::toSockaddr({kLoopback, 0});
        bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listenFd, 1);
        socklen_t len = sizeof a;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = sock::fromSockaddr(a).port;
        thread = std::thread([this, answer] {
            int fd = accept(listenFd, nullptr, nullptr);
            std::string request;
            // 72 bytes are the 4-byte header and two names of 34 bytes.
            if (sock::recvExact(fd, 72, request, 2000ms) == sock::ReadResult::Ok)
                sock::sendAll(fd, answer, 2000ms);
            // Keeps the connection open while the client reads. With the empty answer the client
            // sees only the close, well inside its 1000 ms, hence Closed.
            std::this_thread::sleep_for(300ms);
            close(fd);
        });
    }
    ~OneShotServer() {
        thread.join();
        close(listenFd);
    }
};

TEST(SessionClient, AnswersToTheSessionRequest) {
    const std::string frame = "\xFFSMB-reply";
    struct Case {
        const char* what;
        std::string answer;
        bool opens;
        SessionError error;
        std::optional<std::string> received;
    } cases[] = {
        {"positive, keep-alive, frame",
         nbtest::fromHex("82000000 85000000") +
             buildSessionPacket(SessionPacketType::Message, frame),
         true, SessionError::None, frame},
        {"negative", nbtest::fromHex("8300000182"), false, SessionError::Rejected, std::nullopt},
        {"retarget", nbtest::fromHex("840000060a4d000c008b"), false, SessionError::Retargeted,
         std::nullopt},
        {"silence", "", false, SessionError::Closed, std::nullopt},
        {"frame over the limit", nbtest::fromHex("82000000 0001ffff"), true, SessionError::TooLarge,
         std::nullopt},
    };
    for (const Case& c : cases) {
        OneShotServer server(c.answer);
        SessionClient client;
        bool opened = client.open({kLoopback, server.port}, Name::fromOem("PEERB", 3),
                                  Name::fromOem("SENDERA", 0), 1000ms);
        EXPECT_EQ(opened, c.opens) << c.what;
        if (opened) {
            auto got = client.receive(1000ms);
            EXPECT_EQ(got, c.received) << c.what;
        }
        // Read after receive, because the oversized frame opens normally and fails only there.
        EXPECT_EQ(client.error(), c.error) << c.what;
    }
}

} // namespace
