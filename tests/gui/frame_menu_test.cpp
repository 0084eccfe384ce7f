// SPDX-License-Identifier: GPL-3.0-or-later
// The shared context menu: which items each control shows and enables, and
// the copy and paste commands.
#include "form_fixture.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"

#include <QClipboard>
#include <QLineEdit>
#include <functional>

namespace {

// Hidden actions are dropped and the rest keep the menu's own order, so comparing the result with
// a list checks visibility, order and enabled state at once. A disabled copy item, for example,
// reads "Копировать (Ctrl + C) (off)", and an enabled separator reads "-".
QStringList shownItems(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            out << (a->isSeparator() ? "-" : a->text()) + (a->isEnabled() ? "" : " (off)");
    return out;
}

// A provider, one group and one computer; the group or the computer selected.
void fillTree(QTreeWidget* tree, int selectLevel) {
    // Each item is built with its parent, which inserts it and takes ownership, so nothing here
    // needs deleting.
    auto* provider = new QTreeWidgetItem(tree, {"Microsoft Windows Network"});
    auto* group = new QTreeWidgetItem(provider, {"WORKGROUP"});
    auto* computer = new QTreeWidgetItem(group, {"PC1"});
    QTreeWidgetItem* pick[] = {provider, group, computer};
    // The level is used as an index into pick: 0 is the provider, 1 the group, 2 the computer. A
    // negative level leaves the tree filled with nothing selected; anything above 2 would read
    // past the array.
    if (selectLevel >= 0)
        pick[selectLevel]->setSelected(true);
}

} // namespace

using Menu = FormFixture;

// One row of the table: setUp brings a freshly started form into the wanted state and returns the
// object the menu is then prepared for.
struct MenuCase {
    const char* name;
    std::function<QObject*(TfWispel&)> setUp;
    QStringList shown;
};

TEST_F(Menu, EachControlShowsAndEnablesItsItems) {
    const QString send = "Отправить сообщение", ip = "Определить IP адрес",
                  fav = "Добавить в Избранное", copy = "Копировать (Ctrl + C)",
                  paste = "Вставить (Ctrl + V)", props = "Свойства";
    // Must stay the same text that shownItems appends to a disabled item, or no case with a
    // disabled item can match.
    const QString off = " (off)";
    const MenuCase cases[] = {
        {"tray",
         [](TfWispel& f) -> QObject* { return ui(f).TrayIcon; },
         {"-", "-", "Развернуть", "Настройки", "-", "Выход"}},
        {"message box",
         [](TfWispel& f) -> QObject* { return ui(f).mMsg; },
         {"-", copy, paste, "-"}},
        {"empty recipient box",
         [](TfWispel& f) -> QObject* { return ui(f).cbHost; },
         {"-", copy + off, paste + off, "-"}},
        {"recipient box",
         [](TfWispel& f) -> QObject* {
             // This single entry is the only difference from the case before, and it turns both
             // copy and paste on.
             ui(f).cbHost->addItem("PC1");
             return ui(f).cbHost;
         },
         {"-", copy, paste, "-"}},
        {"tree, group selected",
         [](TfWispel& f) -> QObject* {
             fillTree(ui(f).tvNetWork, 1);
             return ui(f).tvNetWork;
         },
         {send + off, ip + off, fav + off, "-", copy, paste + off, "-", props}},
        {"tree, computer selected",
         [](TfWispel& f) -> QObject* {
             fillTree(ui(f).tvNetWork, 2);
             return ui(f).tvNetWork;
         },
         {send, ip, fav, "-", copy, paste + off, "-", props}},
        {"tree, nothing selected",
         [](TfWispel& f) -> QObject* {
             fillTree(ui(f).tvNetWork, -1);
             return ui(f).tvNetWork;
         },
         {send + off, ip + off, fav + off, "-", copy, paste + off, "-", props}},
        {"tree, group selected, group sends allowed",
         [](TfWispel& f) -> QObject* {
             // Set after start() but before the menu is prepared, so the menu has to read the
             // current value. Compared with the first group case, sending and adding to favourites
             // become enabled, while the address lookup stays off.
             Settings.SendGroup = true;
             fillTree(ui(f).tvNetWork, 1);
             return ui(f).tvNetWork;
         },
         {send, ip + off, fav, "-", copy, paste + off, "-", props}},
        {"empty tree",
         [](TfWispel& f) -> QObject* { return ui(f).tvNetWork; },
         {"-", copy + off, paste + off, "-", props}},
        {"favourite without a host",
         [](TfWispel& f) -> QObject* {
             ui(f).lbFavorits->addItem("PC1");
             ui(f).lbFavorits->setCurrentRow(0);
             return ui(f).lbFavorits;
         },
         {send + off, ip + off, "-", copy, paste + off, "-", props}},
        {"history",
         [](TfWispel& f) -> QObject* { return ui(f).sgHistory; },
         {send, ip, "-", copy, paste + off, "-", props}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous form goes first, so tree items and list entries added by one case don't
        // show up in the next.
        form.reset();
        TfWispel& f = start();
        // The state has to be in place before PopupMenu1Popup, which decides from it what is shown
        // and enabled.
        QObject* control = c.setUp(f);
        f.PopupMenu1Popup(control);
        EXPECT_EQ(shownItems(ui(f).PopupMenu1), c.shown);
    }
}

TEST_F(Menu, ARightClickOnEachControlOpensItForThatControl) {
    TfWispel& f = start();
    // Each pair is the control the menu should name and the child widget that really receives the
    // click: the viewport of a scrolling control, the line edit of the combo box.
    QWidget* targets[][2] = {
        {ui(f).tvNetWork, ui(f).tvNetWork->viewport()},
        {ui(f).lbFavorits, ui(f).lbFavorits->viewport()},
        {ui(f).sgHistory, ui(f).sgHistory->viewport()},
        {ui(f).mMsg, ui(f).mMsg->viewport()},
        {ui(f).cbHost, ui(f).cbHost->lineEdit()},
    };
    for (auto& [control, receiver] : targets) {
        SCOPED_TRACE(control->objectName().toStdString());
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                receiver->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(receiver, &click);
        EXPECT_TRUE(ui(f).PopupMenu1->isVisible());
        EXPECT_EQ(f.PopupComponent, control);
        EXPECT_FALSE(ui(f).nExit->isVisible());
        ui(f).PopupMenu1->hide();
        // Runs the event loop so that the work done after closing finishes before the next control
        // is clicked.
        QTest::qWait(10);
    }
    // The request is emitted by hand, so the check needs no click on a real tray icon.
    emit ui(f).TrayIcon->PopupRequested();
    EXPECT_EQ(f.PopupComponent, ui(f).TrayIcon);
    EXPECT_TRUE(ui(f).nExit->isVisible());
    EXPECT_EQ(ui(f).TrayIcon->PopupMenu(), ui(f).PopupMenu1);
}

TEST_F(Menu, OpensOnTheControlAndActsOnIt) {
    TfWispel& f = start();
    ui(f).mMsg->setPlainText("hello world");
    QTextCursor cursor = ui(f).mMsg->textCursor();
    cursor.setPosition(6);
    // Positions 6 to 11 of "hello world" span "world". The cursor is a copy, so the selection
    // takes effect only once it is set back.
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    ui(f).mMsg->setTextCursor(cursor);
    f.PopupFor(ui(f).mMsg, f.mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(ui(f).PopupMenu1->isVisible());
    EXPECT_EQ(f.PopupComponent, ui(f).mMsg);
    // Triggered while the menu is still open, because PopupComponent returns to the tray icon
    // after it closes.
    ui(f).nCopy->trigger();
    ui(f).PopupMenu1->hide();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "world");

    // Back to the tray's items once the menu has closed.
    QTest::qWait(10);
    EXPECT_EQ(f.PopupComponent, ui(f).TrayIcon);
    EXPECT_TRUE(ui(f).nExit->isVisible());
    EXPECT_FALSE(ui(f).nCopy->isVisible());
}

TEST_F(Menu, CopyTakesTheSelectionOrNothingAndPasteReplacesTheSelection) {
    TfWispel& f = start();
    QClipboard* clipboard = QGuiApplication::clipboard();

    fillTree(ui(f).tvNetWork, -1);
    // The old text shows that copying with no selection empties the clipboard instead of leaving
    // it alone.
    clipboard->setText("old");
    f.CopyFromControl(ui(f).tvNetWork);
    EXPECT_EQ(clipboard->text(), "");
    ui(f).tvNetWork->topLevelItem(0)->child(0)->setSelected(true);
    f.CopyFromControl(ui(f).tvNetWork);
    EXPECT_EQ(clipboard->text(), "WORKGROUP");

    clipboard->setText("old");
    f.CopyFromControl(ui(f).lbFavorits);
    EXPECT_EQ(clipboard->text(), "");

    ui(f).cbHost->setEditText("SERVER01");
    // Six characters from 0 select "SERVER" and leave "01", so pasting "HOST" over them gives
    // "HOST01".
    ui(f).cbHost->lineEdit()->setSelection(0, 6);
    f.CopyFromControl(ui(f).cbHost);
    EXPECT_EQ(clipboard->text(), "SERVER");
    clipboard->setText("HOST");
    f.PasteIntoControl(ui(f).cbHost);
    EXPECT_EQ(ui(f).cbHost->currentText(), "HOST01");

    ui(f).mMsg->setPlainText("abc");
    // The clipboard still holds "HOST" from the step above. With all of "abc" selected, the paste
    // replaces it instead of adding to it.
    ui(f).mMsg->selectAll();
    f.PasteIntoControl(ui(f).mMsg);
    EXPECT_EQ(ui(f).mMsg->toPlainText(), "HOST");

    f.PasteIntoControl(ui(f).tvNetWork); // not a text control: nothing happens
    EXPECT_EQ(ui(f).tvNetWork->topLevelItem(0)->text(0), "Microsoft Windows Network");
}
