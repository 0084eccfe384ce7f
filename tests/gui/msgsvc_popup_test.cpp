// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/UMsgGet.h"
#include "util/Version.h"
#include "vcl/Dialogs.h"
#include "winapi/codepage.h"
#include "winapi/kernel32.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/node/node.h"
#include "winapi/user32.h"
#include "winapi/window_registry.h"

#include "support/loopback_ports.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

const QString kCaption = QStringLiteral("Служба сообщений");

std::string oem(const QString& s) {
    return codepage::fromUtf8(s.toStdString(), codepage::Page::Oem);
}

// A Messenger service on a node that is never started: messages reach it
// through its mailslot only.
class Popups : public testing::Test {
protected:
    Popups() : node(looptest::unstartedNodeConfig("WMSPOPUP", "WMSGRP")), service(node) {}
    // Writes a datagram to our own messenger mailslot, as a peer's would arrive.
    QDialog* arrive(const std::string& datagram) {
        // A QPointer turns null when the dialog is deleted, so a caller that stores the result in
        // one can tell closed and deleted from merely hidden.
        QPointer<QDialog> shown;
        // Connected before the write, so the signal cannot be missed.
        auto c = QObject::connect(&service, &msgsvc::MessengerService::popupShown,
                                  [&](QDialog* p) { shown = p; });
        HANDLE f = CreateFileA("\\\\.\\mailslot\\messngr", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, datagram.data(), static_cast<DWORD>(datagram.size()), &written, nullptr);
        CloseHandle(f);
        // The pop-up comes from the event loop, which runs during this wait. If none comes, the
        // result is null, which the callers check.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isNull(); }, 2000));
        // The slot refers to a local variable and must not outlive this call.
        QObject::disconnect(c);
        return shown;
    }
    // Declared before the service, which is built on it: members are built in this order and
    // destroyed in reverse.
    netbios::Node node;
    msgsvc::MessengerService service;
};

} // namespace

TEST_F(Popups, DatagramPopupIsCapturedAndClosedByWmClose) {
    ASSERT_TRUE(service.ownsMailslot());
    QString text;
    for (int i = 0; i < 895; ++i)
        text += QChar(0x0410 + i % 64); // А..я
    text.replace(100, 2, QStringLiteral("\r\n"));
    // The parts are sender, receiver and text, each ended by a zero byte. Another string follows
    // the text here and must not turn up in the pop-up. The zeros are added as single characters
    // because a literal joined this way would end at them.
    QPointer<QDialog> popup = arrive(oem(QStringLiteral("ВАСЯ")) + '\0' + "WMSPOPUP" + '\0' +
                                     oem(text) + '\0' + "46374,5" + '\0');
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowTitle(), kCaption);

    QString found;
    HWND window = nullptr;
    ASSERT_TRUE(FindMessengerWindow(found, window, kCaption));
    EXPECT_TRUE(found.startsWith(QStringLiteral("Сообщение от ВАСЯ для WMSPOPUP на ")))
        << found.toStdString();
    QString from;
    // Cuts the header off in place: found holds the whole pop-up text before this call and only
    // the message after it.
    ParseMessengerText(found, from);
    EXPECT_EQ(from, QStringLiteral("ВАСЯ"));
    EXPECT_EQ(found, text);

    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
    // The pointer turns null only when the dialog is deleted, so this asks for more than a hidden
    // window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 2000));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(FindMessengerWindow(found, window, kCaption)) << found.left(80).toStdString();
    EXPECT_EQ(service.openPopups(), 0);
}

TEST_F(Popups, PopupDoesNotTakeTheFocusFromTheUser) {
    QWidget main;
    auto* edit = new QLineEdit(&main);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // The length counts the zero bytes: 4 + 9 + 3 = 16.
    QPointer<QDialog> popup = arrive(std::string("PC1\0WMSPOPUP\0hi\0", 16));
    ASSERT_TRUE(popup);
    // A window that takes the focus may do so a little after it is shown, so the test waits before
    // it checks that nothing has changed.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &main);
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // The next waits below the first until that is read, then comes on top,
    // and neither takes the focus.
    QPointer<QDialog> next = arrive(std::string("PC2\0WMSPOPUP\0there\0", 19));
    ASSERT_TRUE(next);
    QString text;
    HWND window = nullptr;
    // The second pop-up exists by now, yet the topmost is still the first. This capture counts as
    // reading it, which lets the second come up in the wait below.
    ASSERT_TRUE(FindMessengerWindow(text, window, kCaption));
    EXPECT_TRUE(text.endsWith("hi")) << text.toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return FindMessengerWindow(text, window, kCaption) && text.endsWith("there"); },
        2000));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &main);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    popup->close();
    next->close();
}

TEST_F(Popups, OnlyTheTopmostDialogWithTheExactCaptionIsTaken) {
    QPointer<QDialog> popup = arrive(std::string("PC1\0WMSPOPUP\0under\0", 19));
    ASSERT_TRUE(popup);

    // A box of the program above the pop-up hides it from the capture.
    bool capturedUnderBox = true;
    // The error box does not return until it is closed, so this has to be queued first; it then
    // runs in the event loop of the box.
    QTimer::singleShot(0, [&] {
        QString t;
        HWND w = nullptr;
        capturedUnderBox = FindMessengerWindow(t, w, kCaption);
        // The box blocks its caller but not the other windows, so Qt knows of no modal widget.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Without a title the topmost window of the class is returned, here the box and not the
        // pop-up below it.
        HWND box = FindWindowA("#32770", nullptr);
        char caption[64] = {};
        GetWindowTextA(box, caption, sizeof caption);
        EXPECT_STREQ(caption, "Error");
        // This close is what lets ShowErrorBox return.
        PostMessageA(box, WM_CLOSE, 0, 0);
    });
    vcl::ShowErrorBox(QStringLiteral("Ошибка: Не могу открыть почтовый ящик"),
                      vcl::BoxModality::None);
    EXPECT_FALSE(capturedUnderBox);

    QString text;
    HWND window = nullptr;
    EXPECT_TRUE(FindMessengerWindow(text, window, kCaption));

    struct Case {
        const char* caption;
        bool taken;
    } cases[] = {
        {"\xD1\xEB\xF3\xE6\xE1\xE0 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE9  \t", true},
        {"\r\n \xD1\xEB\xF3\xE6\xE1\xE0 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE9", true},
        {"\xF1\xEB\xF3\xE6\xE1\xE0 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE9", false}, // "служба ..."
        {"\xD1\xEB\xF3\xE6\xE1\xE0  \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE9", false},
    };
    for (const Case& c : cases) {
        // A registered window needs no widget. The new one lies on top, so in the cases that fail
        // it also hides the real pop-up, and the search gives up instead of looking further down.
        HWND h = windowreg::addTopLevel("#32770", c.caption, {});
        windowreg::addChild(h, "Button", "OK");
        // Of two "Static" children the first gives the text.
        windowreg::addChild(h, "Static", "the text");
        windowreg::addChild(h, "Static", "second");
        EXPECT_EQ(FindMessengerWindow(text, window, kCaption), c.taken) << c.caption;
        // A search that finds nothing also clears both results, so values from the case before do
        // not remain.
        EXPECT_EQ(window, c.taken ? h : nullptr);
        EXPECT_EQ(text, c.taken ? QStringLiteral("the text") : QString());
        // Removed before the next case, which would otherwise have this window below it.
        windowreg::remove(h);
    }

    // Without a "Static" child the last child's text is taken.
    HWND bare = windowreg::addTopLevel(
        "#32770", codepage::fromUtf8(kCaption.toStdString(), codepage::Page::Ansi), {});
    windowreg::addChild(bare, "Button", "first");
    windowreg::addChild(bare, "Edit", "last");
    EXPECT_TRUE(FindMessengerWindow(text, window, kCaption));
    EXPECT_EQ(text, QStringLiteral("last"));
    windowreg::remove(bare);
    popup->close();
}

TEST(MessageBoxes, CaptionsButtonsAndAnswers) {
    struct Case {
        vcl::BoxKind kind;
        const char* caption;
        QMessageBox::StandardButton press;
        bool result;
    } cases[] = {
        {vcl::BoxKind::Error, "Error", QMessageBox::Ok, true},
        {vcl::BoxKind::Notice, version::Title, QMessageBox::Ok, true},
        {vcl::BoxKind::Confirmation, "Confirm", QMessageBox::Yes, true},
        {vcl::BoxKind::Warning, "Warning", QMessageBox::No, false},
    };
    for (const Case& c : cases) {
        std::string caption, text;
        // ShowMessageBox blocks until a button is pressed, so the reading and the click are queued
        // before it is called.
        QTimer::singleShot(0, [&] {
            HWND box = FindWindowA("#32770", nullptr);
            char buf[64] = {};
            GetWindowTextA(box, buf, sizeof buf);
            caption = buf;
            // Goes through the children in their order and keeps the first text that is not empty,
            // which has to be the question and not the label of a button.
            for (HWND ch = GetWindow(box, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT)) {
                GetWindowTextA(ch, buf, sizeof buf);
                if (*buf && text.empty())
                    text = buf;
            }
            // This box is modal, unlike the error box above, so Qt gives it as the active modal
            // widget.
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            // Ends the box; its answer is true for OK and Yes and false for No.
            shown->button(c.press)->click();
        });
        EXPECT_EQ(vcl::ShowMessageBox(c.kind, QStringLiteral("Вопрос?")), c.result);
        EXPECT_EQ(caption, c.caption);
        // The window calls return text in the ANSI code page, so "Вопрос?" is compared as its
        // Windows-1251 bytes.
        EXPECT_EQ(text, "\xC2\xEE\xEF\xF0\xEE\xF1?");
        EXPECT_EQ(FindWindowA("#32770", nullptr), nullptr);
    }
}

TEST(MessageBoxes, OpenBoxLeavesTheOtherWindowsUsableAndTellsWhenClosed) {
    int closed = 0;
    // Returns at once, with the box still open; the callback runs later, when it is closed.
    vcl::OpenMessageBox(vcl::BoxKind::Notice, QStringLiteral("Сообщение от PC1"),
                        [&](bool) { ++closed; });
    HWND box = FindWindowA("#32770", version::Title);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(closed, 0);
    PostMessageA(box, WM_CLOSE, 0, 0);
    // Exactly one call is expected, even though the box was closed from outside and no button was
    // pressed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 2000));
    EXPECT_FALSE(IsWindow(box));
}
