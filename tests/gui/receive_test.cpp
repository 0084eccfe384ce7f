// SPDX-License-Identifier: GPL-3.0-or-later
// The receive worker on the real main window: the 9x family's own mailslot
// with its notice box, and the capture of the Messenger service's pop-ups.
#include "gui/compose_fixture.h"

#include "support/case_names.h"
#include "support/loopback_ports.h"

#include "main_window/HistoryGrid.h"
#include "transport/UMsgGet.h"
#include "transport/UTHread.h"
#include "util/Version.h"
#include "winapi/codepage.h"
#include "winapi/kernel32.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/node/node.h"
#include "winapi/overflow.h"
#include "winapi/platform.h"
#include "winapi/user32.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

using composetest::Form;

namespace {

// Built with an explicit length, because a plain "\0" literal would turn into an empty string when
// added.
const std::string nul(1, '\0');

std::string oem(const QString& s) {
    return codepage::fromUtf8(s.toStdString(), codepage::Page::Oem);
}

// A datagram into our own \\.\mailslot\messngr, as one from the network.
void arrive(const std::string& datagram) {
    // OPEN_EXISTING makes this fail unless somebody already holds the mailslot, so tests whose
    // worker creates it wait for receiveMailslotOpen first. A failed ASSERT here leaves only this
    // function; the calling test goes on.
    HANDLE f = CreateFileA("\\\\.\\mailslot\\messngr", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // The size is passed explicitly because the data contains nul bytes. One write is one mailslot
    // message.
    WriteFile(f, datagram.data(), DWORD(datagram.size()), &written, nullptr);
    CloseHandle(f);
}

// Four fields, each ended by a nul: sender, recipient, text in the OEM code page, send time. With
// "раз" and "46009,5" that is PC9, ME, раз, 46009,5. Two calls with equal arguments give identical
// bytes, which the duplicate test relies on.
std::string datagram(const QString& text, const char* sendTime, const char* from = "PC9") {
    return from + nul + "ME" + nul + oem(text) + nul + sendTime + nul;
}

QList<QMessageBox*> boxes() {
    QList<QMessageBox*> list;
    // Hidden boxes are skipped, so one that was dismissed but not yet deleted does not count.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            list << b;
    return list;
}

int rows(const Form& f) {
    return ui(f).sgHistory->History()->HistoryCount();
}

class Family9x : public testing::Test {
protected:
    // The family must be set before a Form exists, since its worker behaves by it. The Form is
    // local to the test body, so it is gone before the destructor switches the family back.
    Family9x() {
        setenv("WISPEL_WINDOWS_FAMILY", "9x", 1);
        platform::reload();
    }
    ~Family9x() override {
        unsetenv("WISPEL_WINDOWS_FAMILY");
        platform::reload();
    }
};

TEST_F(Family9x, NoticeBoxKeepsTheWindowUsableAndHoldsTheNextMessage) {
    Form f({"ClosedWndMsg=0"}, {});
    ASSERT_FALSE(IsWinNT);
    ASSERT_TRUE(QTest::qWaitFor(composetest::receiveMailslotOpen, 2000));
    arrive(datagram("первое", "46009,5"));
    arrive(datagram("второе", "46009,6"));
    ASSERT_TRUE(QTest::qWaitFor([] { return boxes().size() == 1; }, 2000));
    QMessageBox* box = boxes().first();
    EXPECT_EQ(box->windowTitle(), version::Title);
    EXPECT_TRUE(box->text().startsWith("Сообщение от PC9 для ME на ")) << box->text().toStdString();
    EXPECT_TRUE(box->text().endsWith("\r\n\r\nпервое"));
    // the window stays usable; nothing is recorded while the box is open
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(f->isEnabled());
    ui(f).mMsg->setFocus();
    QTest::keyClicks(ui(f).mMsg, "abc");
    EXPECT_EQ(ui(f).mMsg->toPlainText(), "abc");
    QTest::qWait(300);
    EXPECT_EQ(rows(f), 0);
    EXPECT_EQ(boxes().size(), 1);

    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 1; }, 2000));
    EXPECT_EQ(ui(f).sgHistory->History()->peers()[0], "PC9");
    ASSERT_TRUE(QTest::qWaitFor([] { return boxes().size() == 1; }, 2000));
    EXPECT_TRUE(boxes().first()->text().endsWith("второе"));
    boxes().first()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 2; }, 2000));
}

TEST_F(Family9x, WithoutTheNoticeTheSameDatagramTwiceIsRecordedOnce) {
    Form f({"ClosedWndMsg=1"}, {});
    ASSERT_TRUE(QTest::qWaitFor(composetest::receiveMailslotOpen, 2000));
    arrive(datagram("раз", "46009,5"));
    arrive(datagram("раз", "46009,5"));
    arrive(datagram("раз", "46009,7")); // sent again: a new message
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 2; }, 2000));
    // The count would also pass through 2 on its way to 3 if the duplicate were recorded, so it is
    // checked again after a pause.
    QTest::qWait(300);
    EXPECT_EQ(rows(f), 2);
    EXPECT_TRUE(boxes().isEmpty());
}

// A net send to a 9x computer reaches its mailslot reader and arrives as a
// datagram would; without a reader it is refused.
TEST_F(Family9x, NetSendArrivesThroughTheMailslot) {
    const netbios::Ipv4 receiver = netbios::kLoopback, sender = 0x7F000002;
    const std::uint16_t base = looptest::freeBase({receiver, sender});
    ASSERT_NE(base, 0);
    netbios::Node node(looptest::nodeConfig("WRECV", "WRGRP", receiver, base, {receiver}));
    node.start();
    msgsvc::takeMessagesIntoMailslot(node);
    netbios::Node from(looptest::nodeConfig("WSEND", "WRGRP", sender, base, {receiver}));
    EXPECT_EQ(from.sendMessage("WRECV", "", "x"), smb::SendStatus::Rejected); // nobody reads

    Form f({"ClosedWndMsg=1", "HistoryTimeVisible=0"}, {});
    ASSERT_TRUE(QTest::qWaitFor(composetest::receiveMailslotOpen, 2000));
    const QString text = QStringLiteral("по сети\r\nвторая строка");
    for (int i = 0; i < 2; ++i) // the same text twice is two messages
        ASSERT_EQ(from.sendMessage("WRECV", "", oem(text)), smb::SendStatus::Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 2; }, 2000)) << rows(f);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(ui(f).sgHistory->History()->peers()[row], "WSEND");
        EXPECT_TRUE(ui(f).sgHistory->History()->rowText(row).endsWith(text))
            << ui(f).sgHistory->History()->rowText(row).toStdString();
    }
    node.setMessageHandler(nullptr);
}

TEST_F(Family9x, ReceiverStartedAgainRightAfterAStopTakesTheMailslot) {
    Form f({"ClosedWndMsg=1"}, {});
    ASSERT_TRUE(QTest::qWaitFor(composetest::receiveMailslotOpen, 2000));
    f->StopReceiver(); // as a close whose save then fails does
    // No wait between stop and start: the new receiver must cope with a predecessor that may not
    // have let go of the mailslot yet.
    f->StartReceiver();
    ASSERT_TRUE(QTest::qWaitFor(composetest::receiveMailslotOpen, 2000));
    arrive(datagram("снова", "46009,5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 1; }, 2000));
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(Family9x, MailslotTakenElsewhereShowsTheErrorAndSendingStillWorks) {
    HANDLE taken = CreateMailslotA("\\\\.\\mailslot\\messngr", 0, 0, nullptr);
    ASSERT_NE(taken, INVALID_HANDLE_VALUE);
    Form f({}, {"PC1"});
    ASSERT_TRUE(QTest::qWaitFor([] { return boxes().size() == 1; }, 2000));
    EXPECT_EQ(boxes().first()->windowTitle(), "Error");
    EXPECT_EQ(boxes().first()->text(), "Ошибка: Не могу открыть почтовый ящик");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    boxes().first()->button(QMessageBox::Ok)->click();
    f.transport.releaseAll(true);
    ui(f).cbHost->setEditText("PC1");
    ui(f).mMsg->setPlainText("всё равно");
    f->SendCurrentMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 1; }, 2000));
    EXPECT_FALSE(f.transport.sends()[0].netSend);
    CloseHandle(taken);
}

// The Messenger service's node, never started.
netbios::NodeConfig quietNode() {
    return looptest::unstartedNodeConfig("WRECV", "WRGRP");
}

int popups() {
    int n = 0;
    // Matched by object name, since these are not QMessageBox windows and boxes() does not see
    // them. Each visible match adds 1.
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == "MessengerPopup" && w->isVisible();
    return n;
}

TEST(Capture, LeftOpenPopupOnceSameTextInALaterPopupAgain) {
    netbios::Node node(quietNode());
    msgsvc::MessengerService service(node);
    Form f({"ClosedWndMsg=0"}, {});
    ASSERT_TRUE(IsWinNT);
    arrive(datagram("одно и то же", "46009,5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 1; }, 2000));
    // drawn once nobody closed it
    EXPECT_TRUE(QTest::qWaitFor([] { return popups() == 1; }, 2000));
    QTest::qWait(300);
    EXPECT_EQ(rows(f), 1); // found again at every step, recorded once

    // The user closes it; the same text comes again within the second.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "MessengerPopup")
            w->close();
    arrive(datagram("одно и то же", "46009,6"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 2; }, 2000));
    EXPECT_EQ(ui(f).sgHistory->History()->peers()[1], "PC9");
}

TEST(Capture, ClosedWhenTakenAndABurstKeepsItsOrder) {
    netbios::Node node(quietNode());
    msgsvc::MessengerService service(node);
    Form f({"ClosedWndMsg=1", "HistoryTimeVisible=0"}, {});
    for (int i = 0; i < 5; ++i)
        arrive(datagram(QString("номер %1").arg(i), std::to_string(46009 + i).c_str()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == 5; }, 3000));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ui(f).sgHistory->History()->rowText(i), QString("От PC9: номер %1").arg(i));
    EXPECT_TRUE(QTest::qWaitFor([] { return popups() == 0; }, 500));
}

TEST(Capture, PopupsLeftOpenInABurstAreAllRecordedInOrderAndOnce) {
    netbios::Node node(quietNode());
    msgsvc::MessengerService service(node);
    Form f({"ClosedWndMsg=0", "HistoryTimeVisible=0"}, {});
    const char* senders[] = {"PC1", "PC2", "PC3"};
    const int burst = 9;
    for (int i = 0; i < burst; ++i)
        arrive(datagram(QString("номер %1").arg(i), std::to_string(46009 + i).c_str(),
                        senders[i % 3]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == burst; }, 5000)) << rows(f);
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(ui(f).sgHistory->History()->rowText(i),
                  QString("От %1: номер %2").arg(senders[i % 3]).arg(i));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popups() == burst; }, 2000)) << popups();

    // The user closes the newest ones: the older pop-ups come back on top
    // and are not taken again.
    for (int i = 0; i < 4; ++i) {
        HWND top = FindWindowA("#32770", nullptr);
        ASSERT_TRUE(PostMessageA(top, WM_CLOSE, 0, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !IsWindow(top); }, 2000));
        QTest::qWait(150);
    }
    EXPECT_EQ(popups(), burst - 4);
    EXPECT_EQ(rows(f), burst);

    // A new message still comes on top of the ones left open.
    arrive(datagram("ещё одно", "46020", "PC2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == burst + 1; }, 2000));
    EXPECT_EQ(ui(f).sgHistory->History()->rowText(burst), QString("От PC2: ещё одно"));
    QTest::qWait(300);
    EXPECT_EQ(rows(f), burst + 1);
}

// Senders on the network at once, each pop-up left open: the history takes
// them in the order the pop-ups came.
TEST(Capture, ConcurrentSendersLeftOpenAreRecordedAsTheirPopupsCame) {
    const netbios::Ipv4 receiver = netbios::kLoopback;
    const netbios::Ipv4 senders[] = {0x7F000002, 0x7F000003, 0x7F000004};
    const std::uint16_t base = looptest::freeBase({receiver, senders[0], senders[1], senders[2]});
    ASSERT_NE(base, 0);
    netbios::Node node(looptest::nodeConfig("WRECV", "WRGRP", receiver, base, {receiver}));
    node.start();
    ASSERT_TRUE(node.sessionServiceBound());
    msgsvc::MessengerService service(node);
    QStringList shown; // "FROM: text" in the order the pop-ups came
    QObject::connect(&service, &msgsvc::MessengerService::popupShown, [&](QDialog* p) {
        const QString body = p->findChild<QLabel*>()->text();
        shown << body.section(' ', 2, 2) + ": " + body.section("\r\n\r\n", 1);
    });
    Form f({"ClosedWndMsg=0", "HistoryTimeVisible=0"}, {});

    const int each = 3;
    std::vector<std::thread> threads;
    for (int s = 0; s < 3; ++s) {
        threads.emplace_back([&, s] {
            const std::string name = "WSEND" + std::to_string(s);
            netbios::Node sender(
                looptest::nodeConfig(name.c_str(), "WRGRP", senders[s], base, {receiver}));
            for (int i = 0; i < each; ++i)
                EXPECT_EQ(sender.sendMessage("WRECV", "", oem(QString("номер %1").arg(i))),
                          smb::SendStatus::Ok);
        });
    }
    const int total = 3 * each;
    const bool all = QTest::qWaitFor([&] { return rows(f) == total; }, 10000);
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(all) << rows(f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == total; }, 2000)) << shown.size();
    for (int i = 0; i < total; ++i)
        EXPECT_EQ(ui(f).sgHistory->History()->rowText(i), "От " + shown[i]);
    for (int s = 0; s < 3; ++s) // each sender's own messages in the order it sent them
        EXPECT_EQ(
            shown.filter(QString("WSEND%1").arg(s)),
            QStringList({QString("WSEND%1: номер 0").arg(s), QString("WSEND%1: номер 1").arg(s),
                         QString("WSEND%1: номер 2").arg(s)}));
    EXPECT_EQ(popups(), total);
    QTest::qWait(300);
    EXPECT_EQ(rows(f), total);
}

// The receive worker checks every 100 ms but also wakes when something
// arrives: with its checks a minute apart, arrivals are still shown, in
// order, long before the next check.
class WakeOnArrival : public testing::TestWithParam<const char*> {
protected:
    WakeOnArrival() {
        setenv("WISPEL_WINDOWS_FAMILY", GetParam(), 1);
        platform::reload();
        // Set before the test builds its Form, so that the worker's first wait is already a minute
        // long. The value is shared by all receivers, and the destructor puts back 100.
        TGetMsg::CheckPeriod = 60000;
    }
    ~WakeOnArrival() override {
        TGetMsg::CheckPeriod = 100;
        unsetenv("WISPEL_WINDOWS_FAMILY");
        platform::reload();
    }
};

TEST_P(WakeOnArrival, ArrivalsAreShownBeforeTheNextCheck) {
    netbios::Node node(quietNode());
    std::optional<msgsvc::MessengerService> service;
    if (std::string(GetParam()) == "nt")
        service.emplace(node);
    Form f({"ClosedWndMsg=1", "HistoryTimeVisible=0"}, {});
    ASSERT_TRUE(
        QTest::qWaitFor([] { return IsWinNT || composetest::receiveMailslotOpen(); }, 2000));
    QTest::qWait(200); // the worker has made its first check and waits for the next
    for (int i = 0; i < 3; ++i) {
        arrive(datagram(QString("сразу %1").arg(i), std::to_string(46009 + i).c_str()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows(f) == i + 1; }, 10000)) << i;
        EXPECT_EQ(ui(f).sgHistory->History()->rowText(i), QString("От PC9: сразу %1").arg(i));
    }
    // Woken once more, it ends now, not a minute later (9x: the mailslot is free).
    TGetMsg::CheckPeriod = 100;
    f->StopReceiver();
    arrive(datagram("конец", "46020"));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return IsWinNT || !composetest::receiveMailslotOpen(); }, 2000));
}

// Runs the test once for each family listed, with the family passed as the parameter.
INSTANTIATE_TEST_SUITE_P(Families, WakeOnArrival, testsupport::windowsFamilies(),
                         testsupport::FamilyName());

// What the queues lost or refused is told in the strip above the history,
// with the totals so far, not only once on standard error.
TEST(ReceiveNotices, LostAndRefusedMessagesAreCountedInTheWindow) {
    Form f({}, {});
    auto noticeWith = [&](const QString& start, std::uint64_t n) {
        for (const QString& line : f->ReceiveNotices())
            if (line.startsWith(start) && line.contains(QString::number(n)))
                return true;
        return false;
    };
    testing::internal::CaptureStderr();
    overflow::count("a test queue", "none", 3, overflow::Kind::Lost);
    overflow::count("a test session queue", "none", 2, overflow::Kind::Refused);
    testing::internal::GetCapturedStderr();
    const std::uint64_t lost = overflow::total(overflow::Kind::Lost);
    const std::uint64_t refused = overflow::total(overflow::Kind::Refused);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return noticeWith(QStringLiteral("Потеряно входящих сообщений"), lost) &&
                   noticeWith(QStringLiteral("Отклонено сообщений net send"), refused);
        },
        3000))
        << f->ReceiveNotices().join('\n').toStdString();
    // From another thread, as the node counts.
    std::thread([] { overflow::count("a test queue", "none", 5, overflow::Kind::Lost); }).join();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return noticeWith(QStringLiteral("Потеряно входящих сообщений"), lost + 5); }, 3000))
        << f->ReceiveNotices().join('\n').toStdString();
}

} // namespace
