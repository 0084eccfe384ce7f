// SPDX-License-Identifier: GPL-3.0-or-later
// The Messenger service on loopback, fed by our own senders: mailslot
// datagrams through WriteFile, SMB messages in one block and in many.
#include "support/loopback_ports.h"
#include "transport/UMsgGet.h"
#include "transport/UMsgSend.h"
#include "winapi/codepage.h"
#include "winapi/kernel32.h"
#include "winapi/mailslots.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/node/node.h"
#include "winapi/platform.h"
#include "winapi/user32.h"

#include "winapi/overflow.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QTest>

#include <cstdlib>

using namespace netbios;

namespace {

constexpr Ipv4 kReceiver = kLoopback; // 127.0.0.1
constexpr Ipv4 kSender = 0x7F000002;  // 127.0.0.2
const QString kCaption = QStringLiteral("Служба сообщений");

// Both nodes use the same port base and do not collide, because each has its own loopback address.
NodeConfig loopback(const char* computer, Ipv4 address, std::uint16_t base) {
    return looptest::nodeConfig(computer, "WMSGRP", address, base, {kReceiver});
}

// Message texts and names travel in the OEM code page, so what is sent directly through a node has
// to be converted first.
std::string oem(const QString& s) {
    return codepage::fromUtf8(s.toStdString(), codepage::Page::Oem);
}

// Makes text in which a lost or swapped piece is noticed: the step of 7 runs through all 64
// letters from 0x0410 before repeating, so neighbours differ. Every 60th character is a space,
// which gives a long text places to be split; 895 characters contain 14 of them.
QString cyrillic(int length) {
    QString text;
    for (int i = 0; i < length; ++i)
        text += i % 60 == 59 ? QChar(' ') : QChar(0x0410 + (i * 7) % 64);
    return text;
}

class Loopback : public testing::Test {
protected:
    void SetUp() override {
        // The base is followed by the other ports of a node; the session service is at base + 2. A
        // base of 0 means that no free ports were found.
        base = looptest::freeBase({kReceiver, kSender});
        ASSERT_NE(base, 0);
        receiverNode = std::make_unique<Node>(loopback("WMSRECV", kReceiver, base));
        senderNode = std::make_unique<Node>(loopback("WMSSEND", kSender, base));
        receiverNode->start();
        senderNode->start();
        ASSERT_TRUE(receiverNode->datagramServiceBound() && receiverNode->sessionServiceBound());
        service = std::make_unique<msgsvc::MessengerService>(*receiverNode);
        ASSERT_TRUE(service->ownsMailslot());
        // WriteFile on a remote mailslot goes out through the sender node.
        mailslots::setSender(
            [this](const std::string& t, const std::string& m, std::string_view d) {
                // Any failure of the node becomes a Windows error code, which is how WriteFile,
                // and through it SendMailslotMessage, learns that a name was not found.
                return senderNode->writeMailslot(t, m, d) == WriteStatus::Ok ? DWORD{ERROR_SUCCESS}
                                                                             : ERROR_BAD_NETPATH;
            });
        // The program takes its own computer name from here, and that name becomes the sender in
        // the pop-ups. The value is cached, so reload() has to follow each change.
        setenv("WISPEL_COMPUTERNAME", "WMSSEND", 1);
        platform::reload();
    }
    void TearDown() override {
        // The callback uses this fixture and its sender node, so it is taken out before they go.
        mailslots::setSender(nullptr);
        unsetenv("WISPEL_COMPUTERNAME");
        platform::reload();
        // The service refers to the receiver node and has to be gone before that node is.
        service.reset();
        senderNode->stop();
        receiverNode->stop();
    }
    // The next pop-up, as the program captures it: from-name and text; closed.
    bool capture(QString& from, QString& text) {
        HWND window = nullptr;
        // Waiting this way runs the event loop, and the pop-up is shown from that loop in this
        // same thread.
        if (!QTest::qWaitFor([&] { return FindMessengerWindow(text, window, kCaption); }, 5000))
            return false;
        // Takes the header with the names off the text in place and puts the sender into from.
        ParseMessengerText(text, from);
        PostMessageA(window, WM_CLOSE, 0, 0);
        // Closing is only posted, so the window is waited for; otherwise the next capture could
        // find the same pop-up again.
        return QTest::qWaitFor([&] { return !IsWindow(window); }, 2000);
    }

    std::uint16_t base = 0;
    std::unique_ptr<Node> receiverNode, senderNode;
    std::unique_ptr<msgsvc::MessengerService> service;
};

} // namespace

TEST_F(Loopback, MailslotDatagramsByAddressAndByName) {
    const QString text = cyrillic(895) + QStringLiteral("\r\nконец");
    QString from, got;
    ASSERT_TRUE(SendMailslotMessage(QStringLiteral("127.0.0.1"), text));
    // Too long for one datagram: it comes in parts of whole words, in order.
    QStringList parts;
    // The parts are joined with one space, the one each split took away. A part cut inside a word
    // would gain a space and fail the comparison below.
    while (parts.join(' ').size() < text.size()) {
        ASSERT_TRUE(capture(from, got));
        EXPECT_EQ(from, QStringLiteral("WMSSEND"));
        parts << got;
    }
    EXPECT_GE(parts.size(), 3);
    EXPECT_EQ(parts.join(' '), text);

    // The name is given in small letters and still has to reach WMSRECV.
    ASSERT_TRUE(SendMailslotMessage(QStringLiteral("wmsrecv"), QStringLiteral("по имени")));
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(got, QStringLiteral("по имени"));

    EXPECT_FALSE(SendMailslotMessage(QStringLiteral("NOBODY"), QStringLiteral("x")));
}

TEST_F(Loopback, SmbMessagesInOneBlockAndInMany) {
    const QString text = cyrillic(895);
    QString from, got;
    // Many blocks, no negotiate: what our Net Send does.
    ASSERT_EQ(senderNode->sendMessage("WMSRECV", "", oem(text)), smb::SendStatus::Ok);
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(from, QStringLiteral("WMSSEND"));
    EXPECT_EQ(got, text);

    // One block after a negotiate, from a Cyrillic name.
    smb::SendOptions single;
    single.singleBlock = true;
    single.port = static_cast<std::uint16_t>(base + 2);
    single.timeout = std::chrono::milliseconds(2000);
    // The session is opened in the name of WMSSEND, but the message itself names another sender,
    // and the pop-up has to show the latter.
    ASSERT_EQ(smb::sendMessage(kReceiver, Name::fromAnsi("WMSRECV", kMessenger),
                               Name::fromAnsi("WMSSEND", kWorkstation), oem("ВАСЯ"), "WMSRECV",
                               oem(QStringLiteral("Привет\r\n\r\nмир")), single),
              smb::SendStatus::Ok);
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(from, QStringLiteral("ВАСЯ"));
    EXPECT_EQ(got, QStringLiteral("Привет\r\n\r\nмир"));
}

TEST_F(Loopback, BurstsArriveInOrderAndOnlyAFullQueueRefuses) {
    // More messages than pop-ups may be open: taken top-most first, as the
    // program does, they come in the order they were sent.
    const int burst = 200;
    for (int i = 0; i < burst; ++i)
        ASSERT_EQ(senderNode->sendMessage("WMSRECV", "", std::to_string(i)), smb::SendStatus::Ok);
    for (int i = 0; i < burst; ++i) {
        QString text, from;
        HWND window = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return FindMessengerWindow(text, window, kCaption); }, 5000));
        ParseMessengerText(text, from);
        ASSERT_EQ(text, QString::number(i));
        PostMessageA(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !IsWindow(window); }, 2000));
    }

    // Nothing is shown while this thread sends, so every message waits:
    // the queue takes as many as its byte bound allows, then refuses (a
    // bound smaller than the real one, for a short test).
    service->limitWaitingBytes(2 << 20);
    const std::string big(4000, 'x');
    const std::size_t size = big.size() + 2 * std::string("WMSRECV").size() +
                             msgsvc::MessengerService::kWaitingMessageCost;
    const std::size_t fit = (2 << 20) / size;
    for (std::size_t i = 0; i < fit; ++i)
        ASSERT_EQ(senderNode->sendMessage("WMSRECV", "", big), smb::SendStatus::Ok) << i;
    const std::uint64_t refused = overflow::total(overflow::Kind::Refused);
    EXPECT_EQ(senderNode->sendMessage("WMSRECV", "", big), smb::SendStatus::Rejected);
    EXPECT_EQ(overflow::total(overflow::Kind::Refused), refused + 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return service->openPopups() == msgsvc::MessengerService::kMaxOpenPopups; }, 5000));
    EXPECT_EQ(senderNode->sendMessage("WMSRECV", "", "room again"), smb::SendStatus::Ok);
}

TEST_F(Loopback, TheSameDatagramTwiceInARowIsShownOnce) {
    // The length is given because the literal contains zero bytes, at the first of which a plain
    // conversion would stop: 4 + 8 + 6 = 18, each part with its zero.
    const std::string datagram("PC1\0WMSRECV\0twice\0", 18);
    ASSERT_EQ(senderNode->writeMailslot("127.0.0.1", "\\MAILSLOT\\MESSNGR", datagram),
              WriteStatus::Ok);
    ASSERT_EQ(senderNode->writeMailslot("127.0.0.1", "\\MAILSLOT\\MESSNGR", datagram),
              WriteStatus::Ok);
    ASSERT_EQ(senderNode->writeMailslot("127.0.0.1", "\\MAILSLOT\\MESSNGR",
                                        std::string("PC1\0WMSRECV\0other\0", 18)),
              WriteStatus::Ok);
    QString from, got;
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(got, "twice");
    // The second pop-up is already the other message, so the repeated datagram was dropped and not
    // just delayed.
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(got, "other");
}
