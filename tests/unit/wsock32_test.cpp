// SPDX-License-Identifier: GPL-3.0-or-later
// Name and address look-ups against a NetBIOS node on loopback.
#include "winapi/kernel32.h"
#include "winapi/node/node.h"
#include "winapi/platform.h"
#include "winapi/wsock32.h"

#include "support/loopback_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Tests the Winsock address parser, the counting of starts and cleanups, and name look-ups in both
// directions against a NetBIOS node on 127.0.0.2. The fixture passes the node's port and address
// to the look-ups through environment variables, so its order matters: node up, variables set,
// platform::reload, and only then WSAStartup. Addresses are compared as dotted text made from
// their bytes in memory, which is network order, so the expected values hold on a machine of
// either byte order.
std::string dotted(const char* fourBytes) {
    auto b = reinterpret_cast<const unsigned char*>(fourBytes);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::string bytesOf(wsock32::u_long networkOrder) {
    char b[4];
    std::memcpy(b, &networkOrder, 4);
    return dotted(b);
}

TEST(InetAddr, ParsesTheFormsWindowsAccepts) {
    struct Case {
        const char* text;
        const char* expected; // nullptr: INADDR_NONE
    };
    // Each part but the last fills one byte and the last fills what remains. So 65535 (0xFFFF)
    // after two parts becomes 255.255, while 16777216 needs 25 bits and is refused. A leading 0
    // means octal, which makes 08 an error, and 99999999999 does not fit into 32 bits.
    const Case cases[] = {
        {"192.168.1.5", "192.168.1.5"},
        {"10.0.0.1 ", "10.0.0.1"},    // a trailing blank ends the text
        {"0x7f.1", "127.0.0.1"},      // hex, last part fills three bytes
        {"010.1.2.3", "8.1.2.3"},     // octal
        {"1.2.65535", "1.2.255.255"}, // last part fills two bytes
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"256.1.1.1", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.", nullptr},
        {"1..2.3", nullptr},
        {"", nullptr},
        {"08.1.1.1", nullptr},
        {"1.2.3.4x", nullptr},
        {"1.2.16777216", nullptr},
        {"192.168.  1.  5", nullptr}, // blanks inside are the caller's to remove
        {"99999999999", nullptr},
    };
    for (const Case& c : cases) {
        wsock32::u_long a = inet_addr(c.text);
        if (c.expected)
            EXPECT_EQ(bytesOf(a), c.expected) << c.text;
        else
            EXPECT_EQ(a, INADDR_NONE) << c.text;
    }
}

TEST(WindowsSockets, LookupsNeedAStartAndEveryStartItsCleanup) {
    EXPECT_EQ(gethostbyname("127.0.0.1"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(wsock32::WSANOTINITIALISED));
    EXPECT_EQ(WSACleanup(), wsock32::SOCKET_ERROR);

    WSADATA data;
    // A refused version does not count as a start. Only the two that succeed below do, which is
    // why two cleanups succeed at the end and the third fails.
    EXPECT_EQ(WSAStartup(0, &data), wsock32::WSAVERNOTSUPPORTED);
    // The low byte is the major version and the high byte the minor one: 2 asks for 2.0 and gets
    // it, while 0x0303 (3.3) is brought down to 2.2, the highest on offer.
    ASSERT_EQ(WSAStartup(2, &data), 0);
    EXPECT_EQ(data.wVersion, 2);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    ASSERT_EQ(WSAStartup(0x0303, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);

    hostent* h = gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "127.0.0.1");
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(dotted(h->h_addr_list[0]), "127.0.0.1");
    EXPECT_EQ(h->h_addr_list[1], nullptr);

    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), wsock32::SOCKET_ERROR);
}

constexpr netbios::Ipv4 kPeer = 0x7F000002; // 127.0.0.2

class NetbiosLookup : public ::testing::Test {
protected:
    void SetUp() override {
        std::uint16_t base = looptest::freeBase({kPeer});
        ASSERT_NE(base, 0);
        node_ = std::make_unique<netbios::Node>(
            looptest::nodeConfig("\xCF\xCA-\xCF\xC5\xD2\xDF", "TESTGRP", kPeer, base, {kPeer}));
        node_->start();
        ASSERT_TRUE(node_->nameServiceBound());
        std::string port = std::to_string(base);
        setenv("WISPEL_NBT_NAME_PORT", port.c_str(), 1);
        setenv("WISPEL_NBT_BROADCAST", "127.0.0.2", 1);
        platform::reload();
        WSADATA data;
        ASSERT_EQ(WSAStartup(2, &data), 0);
    }
    // GoogleTest runs this even when an ASSERT ended SetUp early, and resetting an empty node_
    // does nothing. The reload after the variables are gone keeps later tests from asking the port
    // of a node that no longer exists.
    void TearDown() override {
        WSACleanup();
        node_.reset();
        unsetenv("WISPEL_NBT_NAME_PORT");
        unsetenv("WISPEL_NBT_BROADCAST");
        platform::reload();
    }
    std::unique_ptr<netbios::Node> node_;
};

TEST_F(NetbiosLookup, NameAndAddressOfACyrillicComputer) {
    // ANSI "пк-петя": matched whatever the case, the answer keeps our spelling.
    hostent* h = gethostbyname("\xEF\xEA-\xEF\xE5\xF2\xFF");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dotted(h->h_addr_list[0]), "127.0.0.2");
    EXPECT_STREQ(h->h_name, "\xEF\xEA-\xEF\xE5\xF2\xFF");

    char address[4] = {127, 0, 0, 2};
    h = gethostbyaddr(address, 4, AF_INET);
    ASSERT_NE(h, nullptr);
    // The look-up by address has no caller's spelling to keep, so it returns the name as the node
    // registered it.
    EXPECT_STREQ(h->h_name, "\xCF\xCA-\xCF\xC5\xD2\xDF"); // the unique <00> name, upper case
}

TEST_F(NetbiosLookup, LookupsThatCannotSucceedEndWithinTwoSeconds) {
    char nobody[4] = {127, 0, 0, 9};
    // The unary plus turns each lambda into a plain function pointer; a braced list needs one
    // common type, and every lambda has its own.
    for (auto lookup : {+[] { return gethostbyname("NOSUCHPC"); },
                        +[] { return gethostbyname("no-such-host.invalid"); }}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lookup(), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gethostbyaddr(nobody, 4, AF_INET), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(gethostbyaddr(nobody, 4, 23), nullptr); // not AF_INET
}

TEST_F(NetbiosLookup, EachThreadKeepsItsOwnAnswer) {
    hostent* mine = gethostbyname("127.0.0.7");
    ASSERT_NE(mine, nullptr);
    std::thread([] {
        WSADATA data;
        WSAStartup(2, &data);
        hostent* other = gethostbyname("10.1.2.3");
        ASSERT_NE(other, nullptr);
        EXPECT_STREQ(other->h_name, "10.1.2.3");
        WSACleanup();
    }).join();
    EXPECT_STREQ(mine->h_name, "127.0.0.7");
    EXPECT_EQ(dotted(mine->h_addr_list[0]), "127.0.0.7");
}

} // namespace
