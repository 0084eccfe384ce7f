// Look-ups of one name that nobody answers, counted at a silent listener.
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/socket_util.h"

#include <gtest/gtest.h>

#include <latch>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace netbios;
using namespace std::chrono_literals;

namespace {

// Name queries that reached the listener so far.
int queriesAt(int fd) {
    int n = 0;
    char buf[2048];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0)
        ++n;
    return n;
}

} // namespace

TEST(ResolverSharing, SendsWaitingForOneNameShareItsLookUp) {
    constexpr Ipv4 kSilent = 0x7F000004;
    int fd = sock::udpSocket({kSilent, 0});
    ASSERT_GE(fd, 0);
    sockaddr_in me{};
    socklen_t meLen = sizeof me;
    getsockname(fd, reinterpret_cast<sockaddr*>(&me), &meLen);
    ResolveOptions o;
    o.broadcasts = {kSilent};
    o.port = sock::fromSockaddr(me).port;
    o.tries = 2;
    o.hostResolver = false;
    clearResolverCache();
    const Name absent = Name::fromOem("ABSENT", 0x03);

    // Asked at once by many: one query (two tries) for all of them.
    constexpr int kCallers = 8;
    std::latch start(kCallers);
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&] {
            start.arrive_and_wait();
            answered += resolveName(absent, o).has_value();
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(queriesAt(fd), o.tries);

    // Asked right after, as the sends queued behind the first do: no query.
    EXPECT_FALSE(resolveName(absent, o));
    EXPECT_EQ(queriesAt(fd), 0);
    // Another name, or the same one asked another way, is a look-up of its own.
    EXPECT_FALSE(resolveName(Name::fromOem("ABSENT", 0x00), o));
    ResolveOptions withoutSharing = o;
    withoutSharing.useCache = false;
    EXPECT_FALSE(resolveName(absent, withoutSharing));
    EXPECT_EQ(queriesAt(fd), 2 * o.tries);

    // The silence is not remembered for long: the computer may come up.
    std::this_thread::sleep_for(1100ms);
    EXPECT_FALSE(resolveName(absent, o));
    EXPECT_EQ(queriesAt(fd), o.tries);
    close(fd);
}
