// The resolver against a hostile answerer on loopback.
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/socket_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;

TEST(ResolverFlood, GroupMembersFromAFloodOfAnswersAreBounded) {
    constexpr Ipv4 kAnswerer = 0x7F000003;
    // Port 0 lets the system pick a free port, which getsockname then reads for the resolver's
    // options.
    int fd = sock::udpSocket({kAnswerer, 0});
    ASSERT_GE(fd, 0);
    sockaddr_in me{};
    socklen_t meLen = sizeof me;
    getsockname(fd, reinterpret_cast<sockaddr*>(&me), &meLen);

    std::thread answerer([fd] {
        // The time limit lets the thread end even if no query comes, so the join below cannot
        // hang.
        if (!sock::waitReadable(fd, 2000ms))
            return;
        char buf[2048];
        sockaddr_in src{};
        socklen_t len = sizeof src;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len);
        auto q = parseNamePacket(std::string_view(buf, n > 0 ? std::size_t(n) : 0));
        if (!q || q->questions.empty())
            return;
        // Ten answers of 300 members each, every member a new address.
        for (Ipv4 packet = 0; packet < 10; ++packet) {
            std::vector<NameAddress> members;
            // Each packet starts 1000 addresses after the last and uses 300, so packet 1 covers
            // offsets 1000 to 1299 and all 3000 addresses differ.
            for (Ipv4 k = 0; k < 300; ++k)
                members.push_back({kGroupFlag, 0x0A000000 + packet * 1000 + k});
            sock::sendTo(
                fd, buildNamePacket(makePositiveAnswer(q->id, q->questions[0].name, 0, members)),
                sock::fromSockaddr(src));
        }
    });

    ResolveOptions o;
    o.broadcasts = {kAnswerer};
    o.port = sock::fromSockaddr(me).port;
    // One try, no host lookup and no cache: the result can only come from the answerer.
    o.tries = 1;
    o.hostResolver = false;
    o.useCache = false;
    auto g = resolveName(Name::fromOem("FLOOD", 0), o);
    // Joined before the socket it uses is closed, and before an ASSERT could leave the test with
    // the thread still joinable.
    answerer.join();
    close(fd);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->group);
    EXPECT_EQ(g->addresses.size(), kMaxGroupAddresses);
}
