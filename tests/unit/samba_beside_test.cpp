// SPDX-License-Identifier: GPL-3.0-or-later
// What tells the program that Samba serves this computer's ports and hands
// its messages over.
#include "winapi/samba_beside.h"
#include "winapi/unique_fd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// A socket on a free loopback port; its port number.
std::uint16_t boundPort(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays zero, so the kernel picks a free port and getsockname reads back which one;
    // no fixed number can clash with a port in use.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    return ntohs(a.sin_port);
}

TEST(SambaBeside, PortsInUseAreSeen) {
    os::UniqueFd udp(socket(AF_INET, SOCK_DGRAM, 0));
    const std::uint16_t udpPort = boundPort(udp.get());
    EXPECT_TRUE(platform::portTaken(false, udpPort));

    os::UniqueFd tcp(socket(AF_INET, SOCK_STREAM, 0));
    const std::uint16_t tcpPort = boundPort(tcp.get());
    // A TCP port counts as taken only once a socket listens on it, while the UDP one above counts
    // from its bind alone.
    EXPECT_FALSE(platform::portTaken(true, tcpPort)) << "bound, not listening";
    ASSERT_EQ(listen(tcp.get(), 1), 0);
    EXPECT_TRUE(platform::portTaken(true, tcpPort));

    // Closing both sockets must turn the answers back: the result follows the ports as they are
    // now.
    udp.reset();
    tcp.reset();
    EXPECT_FALSE(platform::portTaken(false, udpPort));
    EXPECT_FALSE(platform::portTaken(true, tcpPort));
}

TEST(SambaBeside, MessageCommandOfSmbConf) {
    // Case and spaces in the key do not matter, and an option may stand before %s. The refused
    // texts run another program, comment the line out, put it under a section other than [global],
    // or are empty.
    struct Case {
        const char* conf;
        bool hands;
    } cases[] = {
        {"[global]\n message command = /usr/bin/wispel-smbmsg '%s' '%f' '%L' &\n", true},
        {"[global]\nMessageCommand=/opt/w/bin/wispel-smbmsg -u ann %s %f %L &\n", true},
        {"[global]\n message command = csh -c 'xedit %s;rm %s' &\n", false},
        {"[global]\n# message command = /usr/bin/wispel-smbmsg %s %f %L &\n", false},
        {"[share]\n message command = /usr/bin/wispel-smbmsg %s %f %L &\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::handsMessagesToWispel(c.conf), c.hands) << c.conf;
}

} // namespace
