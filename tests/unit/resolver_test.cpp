// SPDX-License-Identifier: GPL-3.0-or-later
// The resolver asking one listener of the test on loopback: a flood of
// answers, look-ups of one name that nobody answers, and the host's resolver
// behind the silence (/etc/hosts' "localhost").
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/unique_fd.h"

#include <gtest/gtest.h>

#include <latch>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace netbios;
using namespace std::chrono_literals;

namespace {

// Options that send every query to the listener's socket and nowhere else.
class Resolver : public testing::Test {
protected:
    static constexpr Ipv4 kListener = 0x7F000003;

    void SetUp() override {
        listener.reset(sock::udpSocket({kListener, 0}));
        ASSERT_TRUE(listener.valid());
        sockaddr_in me{};
        socklen_t meLen = sizeof me;
        ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&me), &meLen), 0);
        options.broadcasts = {kListener};
        options.port = sock::fromSockaddr(me).port;
        options.hostResolver = false;
        clearResolverCache();
    }

    // Name queries that reached the listener since the last call.
    int queries() const {
        int n = 0;
        char buf[2048];
        while (recv(listener.get(), buf, sizeof buf, MSG_DONTWAIT) > 0)
            ++n;
        return n;
    }

    os::UniqueFd listener;
    ResolveOptions options;
};

TEST_F(Resolver, GroupMembersFromAFloodOfAnswersAreBounded) {
    std::thread answerer([fd = listener.get()] {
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
            for (Ipv4 k = 0; k < 300; ++k)
                members.push_back({kGroupFlag, 0x0A000000 + packet * 1000 + k});
            sock::sendTo(
                fd, buildNamePacket(makePositiveAnswer(q->id, q->questions[0].name, 0, members)),
                sock::fromSockaddr(src));
        }
    });
    options.tries = 1;
    options.useCache = false;
    auto g = resolveName(Name::fromOem("FLOOD", 0), options);
    answerer.join();
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->group);
    EXPECT_EQ(g->addresses.size(), kMaxGroupAddresses);
}

TEST_F(Resolver, SendsWaitingForOneNameShareItsLookUp) {
    options.tries = 2;
    const Name absent = Name::fromOem("ABSENT", 0x03);

    // Asked at once by many: one query (two tries) for all of them.
    constexpr int kCallers = 8;
    std::latch start(kCallers);
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&] {
            start.arrive_and_wait();
            answered += resolveName(absent, options).has_value();
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(queries(), options.tries);

    // Asked right after, as the sends queued behind the first do: no query.
    EXPECT_FALSE(resolveName(absent, options));
    EXPECT_EQ(queries(), 0);
    // Another name, or the same one asked another way, is a look-up of its own.
    EXPECT_FALSE(resolveName(Name::fromOem("ABSENT", 0x00), options));
    ResolveOptions withoutSharing = options;
    withoutSharing.useCache = false;
    EXPECT_FALSE(resolveName(absent, withoutSharing));
    EXPECT_EQ(queries(), 2 * options.tries);

    // The silence is not remembered for long: the computer may come up.
    std::this_thread::sleep_for(1100ms);
    EXPECT_FALSE(resolveName(absent, options));
    EXPECT_EQ(queries(), options.tries);
}

TEST_F(Resolver, AsksTheHostOnlyWhenAllowedAndOnlyForRealNames) {
    options.tries = 1;
    options.interval = 50ms;
    options.useCache = false;

    options.hostResolver = true;
    auto found = resolveName(Name::fromOem("localhost", 0x03), options);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->group);
    EXPECT_EQ(found->addresses, std::vector<Ipv4>{kLoopback});
    // The wildcard is no host name.
    EXPECT_FALSE(resolveName(Name::fromOem("*", 0x00), options));

    options.hostResolver = false;
    EXPECT_FALSE(resolveName(Name::fromOem("localhost", 0x03), options));
}

} // namespace
