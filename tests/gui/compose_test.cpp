// SPDX-License-Identifier: GPL-3.0-or-later
// The compose part of the real main window: recipient completion, the Ctrl
// shortcuts, the group-send refusal, the limits and the clearing of the
// input box while a send runs.
#include "gui/compose_fixture.h"
#include "support/case_names.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "main_window/Icons.h"
#include "transport/UTHread.h"
#include "util/Version.h"
#include "winapi/kernel32.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using composetest::Form;

namespace {

// PC1 and PC2 appear in the recipient box and among the favourites, in this order. SERVER is known
// but not listed there, and LABGRP is a group. The tests below rely on both the kinds and the
// positions.
const QStringList kHosts{"PC1", "PC2", "SERVER;;0;00000000;2;;", "LABGRP;;1;00000000;1;;"};

HistoryModel* history(const Form& f) {
    return ui(f).sgHistory->History();
}

// Typed into the recipient box, then on to the input box, as a user does.
void setRecipient(const Form& f, const QString& name) {
    ui(f).cbHost->setFocus();
    ui(f).cbHost->setEditText(name);
    ui(f).mMsg->setFocus();
}

void typeInto(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w,
                        c.toLatin1());
}

// The modal box that opens next, read and closed with OK.
// What the next message box says, filled in when a timer closes it; shared
// with the timer, which may run after the caller's frame is gone.
struct ClosedBox {
    QString text, title;
};

// Call it before the action that opens the box: that action blocks in the box's event loop, and
// the timer fires there. If no box is open after 50 ms, both texts stay empty and the caller's
// comparison fails.
std::shared_ptr<ClosedBox> takeNextBox() {
    auto closed = std::make_shared<ClosedBox>();
    QTimer::singleShot(50, [closed] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                closed->text = box->text();
                closed->title = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            }
    });
    return closed;
}

TEST(Recipient, ListDropsAndSelectsTheRestBackspaceDoesNotComplete) {
    Form f({}, kHosts);
    QComboBox* box = ui(f).cbHost;
    ui(f).mMsg->setFocus();
    // Read before the box gets the focus, as the text Esc has to bring back at the end.
    const QString atFocus = box->currentText();
    box->setFocus();
    box->setEditText(QString());
    typeInto(box, "pc");
    EXPECT_TRUE(box->view()->isVisible());
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->currentText(), "PC1");
    EXPECT_EQ(box->lineEdit()->selectedText(), "1");
    // Two letters typed, so the completed rest starts at position 2 and the next key replaces it.
    EXPECT_EQ(box->lineEdit()->selectionStart(), 2);

    // Removes the selected "1" and leaves "PC". Completing again at this point would put the digit
    // straight back, and the user could not shorten the name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(box->currentText(), "PC");
    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_TRUE(box->lineEdit()->selectedText().isEmpty());

    // a host that is not listed completes without dropping the list
    box->setEditText(QString());
    typeInto(box, "se");
    // The spelling comes from the host list: "se" turns into "SERVER" with "RVER" selected.
    EXPECT_EQ(box->currentText(), "SERVER");
    EXPECT_EQ(box->lineEdit()->selectedText(), "RVER");
    EXPECT_FALSE(box->view()->isVisible());

    // Esc brings back the text the box had when it got the focus
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(box->currentText(), atFocus);
    EXPECT_TRUE(ui(f).mMsg->hasFocus());
}

// Russian users type lower case: Cyrillic letters complete without case.
TEST(Recipient, CyrillicTypedInLowerCaseCompletes) {
    Form f({}, {"PC1", "СЕРВЕР", "БУХ;;0;00000000;2;;"});
    QComboBox* box = ui(f).cbHost;
    box->setFocus();
    // The first name is listed in the box and drops the list; the second is known but unlisted and
    // completes without it.
    struct Case {
        const char* typed;
        const char* text;
        const char* rest;
        bool dropped;
    } cases[] = {{"се", "СЕРВЕР", "РВЕР", true}, {"бу", "БУХ", "Х", false}};
    for (const Case& c : cases) {
        box->setEditText(QString());
        for (QChar ch : QString(c.typed)) {
            // The event carries the letter as text with no key code, since QTest::keyClick with a
            // char cannot express Cyrillic.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        EXPECT_EQ(box->currentText(), c.text) << c.typed;
        EXPECT_EQ(box->lineEdit()->selectedText(), c.rest) << c.typed;
        EXPECT_EQ(box->view()->isVisible(), c.dropped) << c.typed;
        // Closes the list, so that the next case does not find it open from this one.
        box->hidePopup();
    }
}

TEST(Shortcuts, CtrlKeysActOnEveryComposeControl) {
    Form f({"SendGroup=0"}, kHosts);
    QWidget* controls[] = {ui(f).mMsg, ui(f).cbHost, ui(f).sgHistory, ui(f).tvNetWork,
                           ui(f).lbFavorits};
    struct Focus {
        Qt::Key key;
        QWidget* target;
    } focus[] = {
        {Qt::Key_H, ui(f).sgHistory}, {Qt::Key_I, ui(f).lbFavorits}, {Qt::Key_N, ui(f).tvNetWork}};
    // Five starting controls times three keys: each shortcut has to work wherever the focus is,
    // including from the control it leads to.
    for (QWidget* from : controls)
        for (const Focus& k : focus) {
            from->setFocus();
            // The focus change may need the event loop, and a key sent too early would test
            // another control.
            ASSERT_TRUE(QTest::qWaitFor([&] { return from->hasFocus(); }, 500));
            ui(f).mMsg->setPlainText("abc");
            QTest::keyClick(from, k.key, Qt::ControlModifier);
            EXPECT_TRUE(k.target->hasFocus()) << from->objectName().toStdString() << " Ctrl+"
                                              << QKeySequence(k.key).toString().toStdString();
            EXPECT_EQ(ui(f).mMsg->toPlainText(), "abc"); // the key typed nothing
        }

    // Keys without a key code (input methods, unmapped key symbols) are typing.
    ui(f).mMsg->setPlainText("");
    for (QWidget* box : {static_cast<QWidget*>(ui(f).mMsg), static_cast<QWidget*>(ui(f).cbHost)}) {
        QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, "ж");
        QApplication::sendEvent(box, &cyrillic);
    }
    EXPECT_EQ(ui(f).mMsg->toPlainText(), "ж");
    EXPECT_TRUE(ui(f).cbHost->currentText().endsWith("ж"));

    QSignalSpy search(ui(f).sbSearch, &QToolButton::clicked);
    QTimer closeSearch; // the search asks for its text; the box is cancelled
    // Ctrl+F opens a modal dialog, so keyClick returns when the dialog has been closed. The
    // repeating timer must run beforehand; it rejects the dialog as soon as one is active.
    QObject::connect(&closeSearch, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->reject();
    });
    closeSearch.start(20);
    QTest::keyClick(ui(f).mMsg, Qt::Key_F, Qt::ControlModifier);
    closeSearch.stop();
    EXPECT_EQ(search.count(), 1);
    QApplication::setActiveWindow(f.form); // no window manager gives it back here
    // with Shift or Alt added the key is not a shortcut
    ui(f).mMsg->setFocus();
    QTest::keyClick(ui(f).mMsg, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ui(f).mMsg->hasFocus());

    // Ctrl+Enter sends from any of them, Ctrl+Space answers the last incoming
    ui(f).cbHost->setEditText("PC2");
    f->PresentIncoming("PC1", "привет");
    ui(f).mMsg->setPlainText("ответ");
    QTest::keyClick(ui(f).sgHistory, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(ui(f).cbHost->currentText(), "PC1");
    QTest::keyClick(ui(f).lbFavorits, Qt::Key_Return, Qt::ControlModifier);
    // The sends run on threads of their own, so the test waits for one to arrive at the held
    // transport before it reads the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 1; }, 2000));
    EXPECT_EQ(f.transport.sends()[0].target, "PC1");
    EXPECT_EQ(f.transport.sends()[0].text, "ответ");
    EXPECT_TRUE(f.transport.sends()[0].netSend);

    // Ctrl+L clears nothing while the send runs, and clears once it is done
    QTest::keyClick(ui(f).mMsg, Qt::Key_L, Qt::ControlModifier);
    // Two rows, the incoming message at 0 and the send at 1, both still there after the refused
    // clearing.
    EXPECT_EQ(history(f)->HistoryCount(), 2);
    EXPECT_FALSE(ui(f).btnClear->isEnabled());
    f.transport.release(true);
    // Row 1 is the send; its delivered status marks the moment the clear button is expected to
    // work again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history(f)->status(1) == StatusDelivered; }, 2000));
    EXPECT_TRUE(ui(f).btnClear->isEnabled());
    QTest::keyClick(ui(f).tvNetWork, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(history(f)->HistoryCount(), 0);

    // Closing is observed by its signal, as the window object itself belongs to the fixture, which
    // deletes it later.
    QSignalSpy closed(f.form, &TfWispel::Closed);
    QTest::keyClick(ui(f).cbHost, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(closed.count(), 1);
}

TEST(GroupSend, RefusedWithANoticeWhileNotAllowed) {
    Form f({"SendGroup=0"}, kHosts);
    for (const char* to : {"*", "LABGRP"}) {
        setRecipient(f, to);
        ui(f).mMsg->setPlainText("всем");
        // Prepared before the send, which does not return until the notice is closed.
        const auto box = takeNextBox();
        f->SendCurrentMessage();
        EXPECT_EQ(box->text, "Отправка сообщений группе компьютеров запрещена.") << to;
        EXPECT_EQ(box->title, version::Title);
        // A refusal leaves no trace: there is no history row, and both the text and the recipient
        // stay for the user to change.
        EXPECT_EQ(history(f)->HistoryCount(), 0);
        EXPECT_EQ(ui(f).mMsg->toPlainText(), "всем");
        EXPECT_EQ(ui(f).cbHost->currentText(), to);
    }
    EXPECT_EQ(f.transport.count(), 0u);
}

TEST(Recipient, ASendWithoutRecipientOnlyGoesToTheRecipientBox) {
    Form f({"SendGroup=1"}, {});
    QApplication::setActiveWindow(f.form);
    // A recipient of blanks counts as none, and the blanks are left in the box unchanged.
    for (const char* empty : {"", "   "}) {
        ui(f).cbHost->setEditText(empty);
        ui(f).mMsg->setPlainText("текст");
        ui(f).mMsg->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui(f).mMsg->hasFocus(); }, 500));
        QTest::keyClick(ui(f).mMsg, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_TRUE(ui(f).cbHost->hasFocus()) << '"' << empty << '"';
        EXPECT_EQ(history(f)->HistoryCount(), 0);
        EXPECT_EQ(ui(f).mMsg->toPlainText(), "текст");
        EXPECT_EQ(ui(f).cbHost->currentText(), empty);
    }
    // Gives a send started by mistake time to reach the transport, as the count would be zero
    // right away in any case.
    QTest::qWait(50);
    EXPECT_EQ(f.transport.count(), 0u);
}

TEST(Limits, CounterTurnsRedAndTheTextIsCut) {
    Form f({"SendGroup=1"}, kHosts);
    // A known computer goes by net send with up to 895 characters; a group or an unknown name goes
    // by mailslot with up to 400. The pairs sit at and above those limits.
    struct Case {
        const char* to;
        int length;
        bool red;
        int sent;
        bool netSend;
    } cases[] = {{"PC1", 895, false, 895, true},
                 {"PC1", 1000, true, 895, true},
                 {"LABGRP", 400, false, 400, false},
                 {"LABGRP", 401, true, 400, false},
                 {"NEWPC", 401, true, 400, false}};
    // Answers all sends at once, so the cases run one after another without being released singly.
    f.transport.releaseAll(true);
    std::size_t n = 0;
    for (const Case& c : cases) {
        setRecipient(f, c.to);
        // A Cyrillic letter, so a limit counted in UTF-8 bytes would show: 895 of them take 1790
        // bytes.
        ui(f).mMsg->setPlainText(QString(c.length, QChar(0x0436)));
        // The counter shows what was typed, not what will be sent: 1000 characters read as 1000 in
        // red, though 895 go out.
        EXPECT_EQ(ui(f).stCountChar->text(), QString::number(c.length)) << c.to << c.length;
        EXPECT_EQ(f->CounterIsRed(), c.red) << c.to << c.length;
        f->SendCurrentMessage();
        // Waiting for exactly n + 1 ties the entry at index n to this case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == n + 1; }, 2000));
        EXPECT_EQ(f.transport.sends()[n].text.size(), c.sent) << c.to << c.length;
        EXPECT_EQ(f.transport.sends()[n].netSend, c.netSend) << c.to;
        ++n;
    }
}

// One clearing mode with a send's outcome and what the user adds meanwhile. whileSending is the
// expected text of the box before the release, already including typedDuring, and afterwards the
// text once the result is in.
struct ClearCase {
    const char* name;
    QStringList ini;
    bool ok;
    QString typedDuring; // added while the send runs
    QString whileSending, afterwards;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case, so it
// has to stay in the namespace of ClearCase.
void PrintTo(const ClearCase& c, std::ostream* os) {
    *os << c.name << " (" << c.ini.join(' ').toStdString() << ", send "
        << (c.ok ? "delivered" : "failed") << ", typed \"" << c.typedDuring.toStdString() << "\")";
}

class Clearing : public testing::TestWithParam<ClearCase> {};

TEST_P(Clearing, TheInputBoxFollowsTheMode) {
    const ClearCase& c = GetParam();
    Form f(c.ini, kHosts);
    ui(f).cbHost->setEditText("PC1");
    ui(f).mMsg->setPlainText("текст");
    f->SendCurrentMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 1; }, 2000));
    QTest::qWait(20);
    // Adds to the end of whatever the send left in the box. When the text is still there, "!"
    // makes it "текст!"; when it was taken out at sending, " ещё" stands alone.
    ui(f).mMsg->moveCursor(QTextCursor::End);
    ui(f).mMsg->insertPlainText(c.typedDuring);
    EXPECT_EQ(ui(f).mMsg->toPlainText(), c.whileSending);
    // The transport still holds the send, so the box was checked before the program could know the
    // outcome.
    EXPECT_EQ(history(f)->status(0), StatusInProgress);
    f.transport.release(c.ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history(f)->status(0) != StatusInProgress; }, 2000));
    EXPECT_EQ(history(f)->status(0), c.ok ? StatusDelivered : StatusFailed);
    EXPECT_EQ(ui(f).mMsg->toPlainText(), c.afterwards);
    // The counter has to follow the box also when the program, not the user, changes the text.
    EXPECT_EQ(ui(f).stCountChar->text(), QString::number(c.afterwards.size()));
}

// With ClearOldMsg=1, mode 0 empties the box at sending, even if the send then fails. Mode 1 waits
// for the result and clears after a success, provided the text was not edited. Mode 2 takes the
// sent text out at sending, so later typing survives. ClearOldMsg=0 leaves the box as it is.
INSTANTIATE_TEST_SUITE_P(
    Modes, Clearing,
    testing::Values(
        ClearCase{"AlwaysClears", {"ClearOldMsg=1", "TypeClearOldMsg=0"}, false, "", "", ""},
        ClearCase{
            "UneditedAfterSuccess", {"ClearOldMsg=1", "TypeClearOldMsg=1"}, true, "", "текст", ""},
        ClearCase{
            "EditedStays", {"ClearOldMsg=1", "TypeClearOldMsg=1"}, true, "!", "текст!", "текст!"},
        ClearCase{
            "FailureStays", {"ClearOldMsg=1", "TypeClearOldMsg=1"}, false, "", "текст", "текст"},
        ClearCase{
            "SentPartGoes", {"ClearOldMsg=1", "TypeClearOldMsg=2"}, true, " ещё", " ещё", " ещё"},
        ClearCase{"Off", {"ClearOldMsg=0", "TypeClearOldMsg=0"}, true, "", "текст", "текст"}),
    testsupport::CaseName());

TEST(Delivery, NewRecipientJoinsTheHostsAndAFailureDoesNot) {
    Form f({}, kHosts);
    ui(f).cbHost->setEditText("NEWPC");
    ui(f).mMsg->setPlainText("раз");
    f->SendCurrentMessage();
    // The first send must be in the transport before the second starts, because release(bool) goes
    // by arrival: the success below is meant for NEWPC and the failure for GHOST.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 1; }, 2000));
    ui(f).cbHost->setEditText("GHOST");
    ui(f).mMsg->setPlainText("два");
    f->SendCurrentMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 2; }, 2000));
    f.transport.release(true);
    f.transport.release(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history(f)->inProgress(); }, 2000));
    EXPECT_EQ(history(f)->status(0), StatusDelivered);
    EXPECT_EQ(history(f)->status(1), StatusFailed);
    EXPECT_GE(ui(f).cbHost->findText("NEWPC"), 0);
    EXPECT_LT(ui(f).cbHost->findText("GHOST"), 0);
    // The new name has to be in the program's host list too, not just in the box.
    EXPECT_GE(f->FindHost("NEWPC"), 0);
}

// The reason the transport left shows as the failed row's tooltip only.
TEST(Delivery, AFailedRowNamesItsReasonInItsTooltip) {
    Form f({}, kHosts);
    // Replaces the held net send for this test; the fixture's transport restores the program's own
    // when it ends. The last error is set inside the send itself, as that is where the program
    // takes the reason from.
    SendTransports().netSend = [](const QString&, const QString& text) {
        SetLastError(text == "нет" ? ERROR_HOST_UNREACHABLE : ERROR_SUCCESS);
        return text != "нет";
    };
    auto sendAndWait = [&](const char* to, const char* text) {
        ui(f).cbHost->setEditText(to);
        ui(f).mMsg->setPlainText(text);
        f->SendCurrentMessage();
        return QTest::qWaitFor(
            [&] { return history(f)->HistoryCount() > 0 && !history(f)->inProgress(); }, 2000);
    };
    auto tip = [&](int row) { return history(f)->index(row, 1).data(Qt::ToolTipRole).toString(); };
    ASSERT_TRUE(sendAndWait("PC1", "нет"));
    ASSERT_TRUE(sendAndWait("PC2", "да"));
    EXPECT_EQ(history(f)->status(0), StatusFailed);
    EXPECT_EQ(tip(0), "Нет ответа");
    // The delivered row has no tooltip although another row failed: the reason belongs to its row
    // and does not spread.
    EXPECT_EQ(tip(1), "");
    EXPECT_FALSE(history(f)->rowText(0).contains("Нет ответа"));

    // shown where the mouse rests on the row
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.form));
    QWidget* viewport = ui(f).sgHistory->viewport();
    const QPoint at = ui(f).sgHistory->visualRect(history(f)->index(0, 1)).center();
    // Sent directly to the viewport, since no real pointer rests there. The point must be in
    // viewport coordinates, as visualRect gives them.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::text() == "Нет ответа"; }, 2000))
        << QToolTip::text().toStdString();
    // The tooltip is shared by the whole application, so it is taken down before the test goes on.
    QToolTip::hideText();

    // a cleared history forgets it: the next row in that slot has none
    f->ClearHistory();
    ASSERT_TRUE(sendAndWait("PC2", "да"));
    EXPECT_EQ(tip(0), "");
}

TEST(Delivery, TheRowShowsTheTextAsItWentOut) {
    // The time is switched off to keep the row's text short; the check below compares just its
    // end.
    Form f({"HistoryTimeVisible=0"}, kHosts);
    ui(f).cbHost->setEditText("PC1");
    ui(f).mMsg->setPlainText("— «ёлочки» … ☺");
    f->SendCurrentMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 1; }, 2000));
    // The transport receives the typed characters unchanged, while the history shows the converted
    // form: the dash becomes a hyphen, the angle quotes straight ones, the ellipsis three dots and
    // the smiley a question mark.
    EXPECT_EQ(f.transport.sends()[0].text, "— «ёлочки» … ☺") << "converted by the transport";
    f.transport.release(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history(f)->inProgress(); }, 2000));
    EXPECT_TRUE(history(f)->rowText(0).endsWith(": - \"ёлочки\" ... ?"))
        << history(f)->rowText(0).toStdString();
}

} // namespace

namespace {

TEST(Delivery, OneRecipientsMessagesLeaveInOrderOthersDoNotWait) {
    Form f({}, kHosts);
    auto send = [&](const char* to, const char* text) {
        ui(f).cbHost->setEditText(to);
        ui(f).mMsg->setPlainText(text);
        f->SendCurrentMessage();
    };
    send("PC1", "первое");
    send("PC1", "второе");
    send("PC2", "другому");
    // Three messages were sent but two arrive: the first for PC1 and the one for PC2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 2; }, 2000));
    QTest::qWait(100); // the second to PC1 waits for the first
    ASSERT_EQ(f.transport.count(), 2u);
    QStringList first{f.transport.sends()[0].text, f.transport.sends()[1].text};
    // Which of the two recipients' sends arrives first is up to the threads, so they are sorted
    // before the comparison.
    first.sort();
    EXPECT_EQ(first, QStringList({"другому", "первое"}));
    // Released by its text, because its position among the two arrivals is not known.
    f.transport.release("первое", false); // a failure does not hold up the next one
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 3; }, 2000));
    EXPECT_EQ(f.transport.sends()[2].text, "второе");
    f.transport.releaseAll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history(f)->inProgress(); }, 2000));
    // The rows stand in the order of sending, whatever the order of arrival: the message for PC2
    // is row 2 although it left before the second to PC1.
    EXPECT_EQ(history(f)->status(0), StatusFailed);
    EXPECT_EQ(history(f)->status(1), StatusDelivered);
    EXPECT_EQ(history(f)->status(2), StatusDelivered);
}

} // namespace

namespace {

TEST(Recipient, TabDropsTheListAndTheLevelBoxFollowsTheRecipient) {
    Form f({"HostsDroppedDown=1", "SendGroup=0"}, kHosts);
    ui(f).mMsg->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui(f).mMsg->hasFocus(); }, 500));
    // Shift+Tab from the input box, so the recipient box gets the focus by keyboard, the case in
    // which HostsDroppedDown=1 drops the list.
    QTest::keyClick(ui(f).mMsg, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui(f).cbHost->hasFocus(); }, 500));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui(f).cbHost->view()->isVisible(); }, 500));
    ui(f).cbHost->hidePopup();

    // the level box takes no focus unless group sends are allowed
    ui(f).cbLev->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ui(f).cbLev->hasFocus());

    // level and picture from the host list and the seen marks
    struct Case {
        const char* name;
        int level, image;
    } cases[] = {{"PC1", 2, icons::ComputerDark},
                 {"LABGRP", 1, icons::GreyGroup},
                 {"*", 0, icons::Globe},
                 {"NEWPC", 3, icons::ComputerUnknown}};
    for (const Case& c : cases) {
        setRecipient(f, c.name);
        EXPECT_EQ(ui(f).cbLev->currentIndex(), c.level) << c.name;
        // PC1 has the dark picture here because nothing has been heard from it yet; the incoming
        // message below turns the same level's picture light.
        EXPECT_EQ(f->LevelImage(ui(f).cbLev->currentIndex()), c.image) << c.name;
    }
    // The sender's name is in lower case on purpose: it has to match the favourite regardless of
    // case.
    f->PresentIncoming("pc1", "привет"); // marks the favourite PC1 as seen
    setRecipient(f, "PC1");
    EXPECT_EQ(f->LevelImage(2), icons::ComputerLight);

    // picking from the favourites and from the tree
    ui(f).lbFavorits->setCurrentRow(1);
    f->PickRecipient(ui(f).lbFavorits);
    EXPECT_EQ(ui(f).cbHost->currentText(), "PC2");
    // Network, group and computer as three nested items, built by hand so that no real browsing is
    // needed. The items belong to the tree widget, which deletes them.
    auto* root = new QTreeWidgetItem(ui(f).tvNetWork, {"Microsoft Windows Network"});
    auto* group = new QTreeWidgetItem(root, {"LABGRP"});
    auto* pc = new QTreeWidgetItem(group, {"TREEPC"});
    ui(f).tvNetWork->setCurrentItem(pc);
    f->PickRecipient(ui(f).tvNetWork);
    EXPECT_EQ(ui(f).cbHost->currentText(), "TREEPC");
    EXPECT_EQ(ui(f).cbLev->currentIndex(), 2);
    // The tree is searched without regard to case, and a name found below a group counts as a
    // computer although the host list does not have it.
    EXPECT_EQ(f->LevelFromTree("treepc"), LevelComputer);
    ui(f).tvNetWork->setCurrentItem(root);
    f->PickRecipient(ui(f).tvNetWork);
    // Picking the root of the network addresses everyone, so the level goes to 0.
    EXPECT_EQ(ui(f).cbHost->currentText(), "*");
    EXPECT_EQ(ui(f).cbLev->currentIndex(), 0);
}

} // namespace

namespace {

// The LastUsed value the settings file gets now.
QByteArray savedLastUsed(const Form& f) {
    f->SaveSettings();
    QFile ini(f->ExeDir + "Wispel.ini");
    if (!ini.open(QIODevice::ReadOnly))
        return {};
    // The multiline option lets ^ and $ match at line ends inside the file. Carriage returns are
    // removed first, so the captured value cannot end in one.
    const QRegularExpressionMatch m =
        QRegularExpression("^LastUsed=(.*)$", QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(ini.readAll()).remove('\r'));
    return m.captured(1).toLatin1();
}

TEST(Recipient, TheLastUsedRecipientIsTheOneTheBoxShows) {
    Form f({}, {"PC1", "PC2", "PC3", "SERVER;;0;00000000;2;;"});
    QLineEdit* edit = ui(f).cbHost->lineEdit();
    // The saved number is the position among the box's items, or -1 when the shown text is none of
    // them: "pc3" gives 2. SERVER completes from the host list but is no item, so it gives -1 as
    // well.
    struct Case {
        const char* what;
        std::function<void()> edit;
        QByteArray lastUsed;
    } cases[] = {
        {"left as picked", [] {}, "1"},
        {"another item typed",
         [&] {
             edit->selectAll();
             typeInto(edit, "pc3");
         },
         "2"},
        {"a name that is no item",
         [&] {
             edit->selectAll();
             typeInto(edit, "newpc");
         },
         "-1"},
        {"erased to no item",
         [&] {
             // Drops any selection and goes to the end, so Backspace removes one character: "PC2"
             // becomes "PC", which is no item.
             edit->end(false);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
         },
         "-1"},
        {"completed from a hidden host",
         [&] {
             edit->selectAll();
             typeInto(edit, "se");
         },
         "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from PC2 at index 1, so a case that changed nothing would save 1.
        ui(f).cbHost->setCurrentIndex(1);
        ui(f).cbHost->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui(f).cbHost->hasFocus(); }, 500));
        c.edit();
        ui(f).cbHost->hidePopup();
        // Read after the list is closed, while the box still has the focus: the value has to be
        // right without the user leaving the box.
        EXPECT_EQ(savedLastUsed(f), c.lastUsed) << ui(f).cbHost->currentText().toStdString();
    }
}

TEST(Recipient, AFirstHostAddedKeepsWhatTheUserTyped) {
    Form f({}, {});
    // The box must start empty: an editable QComboBox selects the first item added to an empty
    // list and puts its text into the edit field, which would overwrite the user's typing.
    ASSERT_EQ(ui(f).cbHost->count(), 0);
    ui(f).cbHost->setEditText("NEWPC");
    ui(f).mMsg->setPlainText("раз");
    f->SendCurrentMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.transport.count() == 1; }, 2000));
    // While it is on its way the user types the next recipient.
    ui(f).cbHost->setFocus();
    ui(f).cbHost->setEditText("OTHER");
    // In the middle of the word, so that setting the same text again would be noticed by the
    // cursor jumping to the end.
    ui(f).cbHost->lineEdit()->setCursorPosition(2);
    f.transport.release(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history(f)->inProgress(); }, 2000));
    ASSERT_EQ(ui(f).cbHost->count(), 1);
    EXPECT_EQ(ui(f).cbHost->itemText(0).toStdString(), "NEWPC");
    EXPECT_EQ(ui(f).cbHost->currentText().toStdString(), "OTHER");
    EXPECT_EQ(ui(f).cbHost->lineEdit()->cursorPosition(), 2);
    // The added NEWPC is not the chosen item, as the box shows another name.
    EXPECT_EQ(f->RecipientItem(), -1);
}

} // namespace
