// SPDX-License-Identifier: GPL-3.0-or-later
// The node as a workstation of the browser protocol, on loopback: what it
// announces, how it answers a master's request, what it hears, its goodbye.
#include "winapi/netbios/browse_frames.h"
#include "winapi/netbios/browse_table.h"
#include "winapi/netbios/datagram.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/node/node.h"
#include "winapi/smb/smb.h"

#include "support/loopback_ports.h"

#include <gtest/gtest.h>

#include <thread>

using namespace netbios;
using namespace std::chrono_literals;

namespace {

// A real Node runs on one loopback address while the test plays the rest of the network on
// another. The node's broadcasts go to the listener socket, where next() unwraps datagram,
// mailslot write and browser frame in turn; sendToNode() wraps a frame the same way for the
// opposite direction. What the node hears lands in the process-wide heardTable, which the fixture
// clears before and after each test. The listener must be open before the node starts, or its
// first frames would be lost.
constexpr Ipv4 kNode = 0x7F000002;     // 127.0.0.2
constexpr Ipv4 kListener = 0x7F000003; // its "broadcast" address

// For an announcement request `request` is true and `announcement` keeps its defaults, so check
// the flag before reading the fields.
struct Heard {
    Name destination;
    browse::Announcement announcement;
    bool request = false;
};

class NodeBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        // freeBase gives 0 when it finds no usable ports. The datagram port is base + 1 on both
        // addresses.
        base = looptest::freeBase({kNode, kListener});
        ASSERT_NE(base, 0);
        listener = sock::udpSocket({kListener, static_cast<std::uint16_t>(base + 1)});
        ASSERT_GE(listener, 0);
        browse::heardTable().clear();
        NodeConfig c = looptest::nodeConfig("PEERZ", "TESTGRP", kNode, base, {kListener});
        c.announce = true;
        node = std::make_unique<Node>(c);
        node->start();
    }
    void TearDown() override {
        // The node goes first, while the listener is still open and before the table is cleared
        // for the next test.
        node.reset();
        close(listener);
        browse::heardTable().clear();
    }

    // The next browser frame the node sent, within `wait`.
    std::optional<Heard> next(std::chrono::milliseconds wait) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        char buf[2048];
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits in slices of 50 ms so that the deadline is looked at between them; a call can
            // overrun `wait` by about one slice.
            if (!sock::waitReadable(listener, 50ms))
                continue;
            ssize_t n = recv(listener, buf, sizeof buf, 0);
            // A failed recv returns -1, which would turn into a huge length if it were cast
            // directly.
            auto d = parseDatagram(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
            if (!d)
                continue;
            auto w = smb::parseMailslotWrite(d->data);
            if (!w || w->mailslot != browse::kBrowseMailslot)
                continue;
            Heard h{d->destination, {}, browse::isAnnouncementRequest(w->data)};
            // A frame that is neither an announcement nor a request is skipped, and the loop goes
            // on until the deadline.
            if (auto a = browse::parseAnnouncement(w->data))
                h.announcement = *a;
            else if (!h.request)
                continue;
            return h;
        }
        return std::nullopt;
    }

    // A frame to the node's datagram port, as a peer at the listener sends it.
    void sendToNode(const Name& destination, const std::string& frame) {
        // The source address and port in the datagram header match the socket it is sent from, so
        // the node sees a consistent peer.
        Datagram d;
        d.type = DatagramType::DirectGroup;
        d.id = 77;
        d.sourceIp = kListener;
        d.sourcePort = static_cast<std::uint16_t>(base + 1);
        d.source = Name::fromOem("MASTER", 0);
        d.destination = destination;
        d.data = smb::buildMailslotWrite({browse::kBrowseMailslot, frame});
        sock::sendTo(listener, buildDatagram(d), {kNode, static_cast<std::uint16_t>(base + 1)});
    }

    std::uint16_t base = 0;
    int listener = -1;
    std::unique_ptr<Node> node;
};

TEST_F(NodeBrowser, AnnouncesAtStartAnswersARequestAndSaysGoodbye) {
    // The order matters: the request to the group's <00> name comes first, then the node's own
    // announcement to <1D>.
    auto request = next(2s);
    ASSERT_TRUE(request && request->request);
    EXPECT_EQ(request->destination, Name::fromOem("TESTGRP", 0x00));

    auto first = next(2s);
    ASSERT_TRUE(first && !first->request);
    EXPECT_EQ(first->destination, Name::fromOem("TESTGRP", 0x1D));
    const browse::Announcement& a = first->announcement;
    EXPECT_EQ(a.opcode, browse::Opcode::HostAnnouncement);
    EXPECT_EQ(a.name, "PEERZ");
    EXPECT_EQ(a.serverType, 0x00001003u); // workstation, server, NT
    EXPECT_EQ(a.periodicityMs, 60000u);
    EXPECT_EQ(a.comment, "Wispel");

    // A master of our workgroup asks; a request for another group is not ours.
    sendToNode(Name::fromOem("OTHERGRP", 0x00), browse::buildAnnouncementRequest("MASTER"));
    // Sent after the request for the other group, so an answer to that one would turn up as an
    // extra frame below.
    sendToNode(Name::fromOem("TESTGRP", 0x1E), browse::buildAnnouncementRequest("MASTER"));
    auto reply = next(3s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->announcement.name, "PEERZ");
    // Waits out 2.5 seconds, in which a second reply, or one to OTHERGRP, would show up.
    EXPECT_FALSE(next(2500ms)) << "one request, one reply";

    node->stop();
    auto goodbye = next(1s);
    ASSERT_TRUE(goodbye);
    // The goodbye is an ordinary announcement whose server type is zero.
    EXPECT_EQ(goodbye->announcement.serverType, 0u);
}

TEST_F(NodeBrowser, RemembersTheAnnouncementsOfOthersAndForgetsOnGoodbye) {
    browse::Announcement other;
    other.name = "\x8F\x8A\x37"; // "ПК7" in the OEM code page
    other.serverType = browse::kTypeWorkstation;
    other.periodicityMs = 60000;
    other.comment = "seventh";
    // The group is taken from the destination name, and it need not be the node's own: FARGRP is
    // recorded by a member of TESTGRP.
    sendToNode(Name::fromOem("FARGRP", 0x1D), browse::buildAnnouncement(other));
    std::vector<browse::HeardComputer> heard;
    // The node handles the datagram in its own time, so the table is polled for up to 40 * 25 ms,
    // one second in all.
    for (int i = 0; i < 40 && heard.empty(); ++i) {
        std::this_thread::sleep_for(25ms);
        heard = browse::heardTable().computers();
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].group, "FARGRP");
    EXPECT_EQ(heard[0].name, "\x8F\x8A\x37");
    EXPECT_EQ(heard[0].comment, "seventh");

    // Same name and group with type zero, so this removes the entry made above.
    other.serverType = 0;
    sendToNode(Name::fromOem("FARGRP", 0x1D), browse::buildAnnouncement(other));
    for (int i = 0; i < 40 && !heard.empty(); ++i) {
        std::this_thread::sleep_for(25ms);
        heard = browse::heardTable().computers();
    }
    EXPECT_TRUE(heard.empty());
}

} // namespace
