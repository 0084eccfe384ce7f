// A name no NetBIOS node answers for is asked of the host's resolver, when
// the caller allows it; here /etc/hosts' "localhost", behind a silent
// listener on loopback.
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/socket_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;

TEST(ResolverHostFallback, OnlyWhenAllowedAndOnlyForRealNames) {
    constexpr Ipv4 kSilent = 0x7F000005;
    int fd = sock::udpSocket({kSilent, 0});
    ASSERT_GE(fd, 0);
    sockaddr_in me{};
    socklen_t meLen = sizeof me;
    getsockname(fd, reinterpret_cast<sockaddr*>(&me), &meLen);
    ResolveOptions o;
    o.broadcasts = {kSilent};
    o.port = sock::fromSockaddr(me).port;
    o.tries = 1;
    o.interval = 50ms;
    o.useCache = false;

    o.hostResolver = true;
    auto found = resolveName(Name::fromOem("localhost", 0x03), o);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->group);
    EXPECT_EQ(found->addresses, std::vector<Ipv4>{kLoopback});
    // The wildcard is no host name.
    EXPECT_FALSE(resolveName(Name::fromOem("*", 0x00), o));

    o.hostResolver = false;
    EXPECT_FALSE(resolveName(Name::fromOem("localhost", 0x03), o));
    close(fd);
}
