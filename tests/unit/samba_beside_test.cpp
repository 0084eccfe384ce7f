// What tells the program that Samba serves this computer's ports and hands
// its messages over.
#include "winapi/samba_beside.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket on a free loopback port; its port number.
std::uint16_t boundPort(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(SambaBeside, PortsInUseAreSeen) {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const std::uint16_t udpPort = boundPort(udp);
    EXPECT_TRUE(platform::portTaken(false, udpPort));

    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    const std::uint16_t tcpPort = boundPort(tcp);
    EXPECT_FALSE(platform::portTaken(true, tcpPort)) << "bound, not listening";
    ASSERT_EQ(listen(tcp, 1), 0);
    EXPECT_TRUE(platform::portTaken(true, tcpPort));

    close(udp);
    close(tcp);
    EXPECT_FALSE(platform::portTaken(false, udpPort));
    EXPECT_FALSE(platform::portTaken(true, tcpPort));
}

TEST(SambaBeside, MessageCommandOfSmbConf) {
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
