// The shared context menu: which items each control shows and enables, and
// the copy and paste commands.
#include "form_fixture.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"

#include <QClipboard>
#include <QLineEdit>
#include <functional>

namespace {

// Turns the menu into a list of strings so that one comparison checks which items are visible,
// their order and their enabled state. Hidden actions are left out, a separator becomes "-", and a
// disabled item gets a suffix, as in "Свойства (off)".
QStringList shownItems(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            out << (a->isSeparator() ? "-" : a->text()) + (a->isEnabled() ? "" : " (off)");
    return out;
}

// A provider, one group and one computer; the group or the computer selected.
void fillTree(QTreeWidget* tree, int selectLevel) {
    // The tree owns the provider and each parent item owns its child, so nothing here has to be
    // deleted.
    auto* provider = new QTreeWidgetItem(tree, {"Microsoft Windows Network"});
    auto* group = new QTreeWidgetItem(provider, {"WORKGROUP"});
    auto* computer = new QTreeWidgetItem(group, {"PC1"});
    // The index is the depth in the tree: 0 the provider, 1 the group, 2 the computer. With -1 the
    // tree is filled but nothing is selected, which the menu treats differently from an empty
    // tree.
    QTreeWidgetItem* pick[] = {provider, group, computer};
    if (selectLevel >= 0)
        pick[selectLevel]->setSelected(true);
}

} // namespace

using Menu = FormFixture;

// One row of the table below: setUp brings a new form into the wanted state and returns the object
// the menu is prepared for; shown is the expected list in the notation of shownItems.
struct MenuCase {
    const char* name;
    std::function<QObject*(TfWispel&)> setUp;
    QStringList shown;
};

TEST_F(Menu, EachControlShowsAndEnablesItsItems) {
    const QString send = "Отправить сообщение", ip = "Определить IP адрес",
                  fav = "Добавить в Избранное", copy = "Копировать (Ctrl + C)",
                  paste = "Вставить (Ctrl + V)", props = "Свойства";
    // Must stay the same text as the suffix shownItems appends, or every row with a disabled item
    // fails.
    const QString off = " (off)";
    const MenuCase cases[] = {
        {"tray",
         [](TfWispel& f) -> QObject* { return f.TrayIcon; },
         {"-", "-", "Развернуть", "Настройки", "-", "Выход"}},
        {"message box", [](TfWispel& f) -> QObject* { return f.mMsg; }, {"-", copy, paste, "-"}},
        {"empty recipient box",
         [](TfWispel& f) -> QObject* { return f.cbHost; },
         {"-", copy + off, paste + off, "-"}},
        {"recipient box",
         [](TfWispel& f) -> QObject* {
             f.cbHost->addItem("PC1");
             return f.cbHost;
         },
         {"-", copy, paste, "-"}},
        {"tree, group selected",
         [](TfWispel& f) -> QObject* {
             fillTree(f.tvNetWork, 1);
             return f.tvNetWork;
         },
         {send + off, ip + off, fav + off, "-", copy, paste + off, "-", props}},
        {"tree, computer selected",
         [](TfWispel& f) -> QObject* {
             fillTree(f.tvNetWork, 2);
             return f.tvNetWork;
         },
         {send, ip, fav, "-", copy, paste + off, "-", props}},
        {"tree, nothing selected",
         [](TfWispel& f) -> QObject* {
             // Copy is expected to stay enabled although nothing is selected; only the tree
             // without items, further down, disables it.
             fillTree(f.tvNetWork, -1);
             return f.tvNetWork;
         },
         {send + off, ip + off, fav + off, "-", copy, paste + off, "-", props}},
        {"tree, group selected, group sends allowed",
         [](TfWispel& f) -> QObject* {
             // Same selection as the first tree case, with this one setting changed: sending and
             // adding to favourites become enabled, while the address lookup stays off for a
             // group.
             Settings.SendGroup = true;
             fillTree(f.tvNetWork, 1);
             return f.tvNetWork;
         },
         {send, ip + off, fav, "-", copy, paste + off, "-", props}},
        {"empty tree",
         [](TfWispel& f) -> QObject* { return f.tvNetWork; },
         {"-", copy + off, paste + off, "-", props}},
        {"favourite without a host",
         [](TfWispel& f) -> QObject* {
             // The text goes straight into the list widget and this case adds no host for it, so
             // sending and the address lookup are expected to be off.
             f.lbFavorits->addItem("PC1");
             f.lbFavorits->setCurrentRow(0);
             return f.lbFavorits;
         },
         {send + off, ip + off, "-", copy, paste + off, "-", props}},
        {"history",
         [](TfWispel& f) -> QObject* { return f.sgHistory; },
         {send, ip, "-", copy, paste + off, "-", props}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous form goes before start() makes the next, so items one case put into a
        // control are not there for the following one.
        form.reset();
        TfWispel& f = start();
        QObject* control = c.setUp(f);
        // Calls the popup handler directly with the control; the next test covers the way there
        // from a mouse event.
        f.PopupMenu1Popup(control);
        EXPECT_EQ(shownItems(f.PopupMenu1), c.shown);
    }
}

TEST_F(Menu, ARightClickOnEachControlOpensItForThatControl) {
    TfWispel& f = start();
    // Each pair is the control the menu should act for and the widget that gets the event: the
    // viewport of a scrolling control, or the line edit inside the combo box.
    QWidget* targets[][2] = {
        {f.tvNetWork, f.tvNetWork->viewport()}, {f.lbFavorits, f.lbFavorits->viewport()},
        {f.sgHistory, f.sgHistory->viewport()}, {f.mMsg, f.mMsg->viewport()},
        {f.cbHost, f.cbHost->lineEdit()},
    };
    for (auto& [control, receiver] : targets) {
        SCOPED_TRACE(control->objectName().toStdString());
        // The event carries a local and a global position, and both must name the same point of
        // the receiver.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                receiver->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(receiver, &click);
        EXPECT_TRUE(f.PopupMenu1->isVisible());
        EXPECT_EQ(f.PopupComponent, control);
        // The exit item belongs to the tray's menu, so it must be hidden when a control is the
        // target.
        EXPECT_FALSE(f.nExit->isVisible());
        f.PopupMenu1->hide();
        // Lets the event loop run what follows the closing of the menu before the next control is
        // clicked.
        QTest::qWait(10);
    }
    emit f.TrayIcon->PopupRequested();
    EXPECT_EQ(f.PopupComponent, f.TrayIcon);
    EXPECT_TRUE(f.nExit->isVisible());
    EXPECT_EQ(f.TrayIcon->PopupMenu(), f.PopupMenu1);
}

TEST_F(Menu, OpensOnTheControlAndActsOnIt) {
    TfWispel& f = start();
    f.mMsg->setPlainText("hello world");
    QTextCursor cursor = f.mMsg->textCursor();
    // The first call puts cursor and anchor at 6, the second moves only the cursor to 11, so
    // characters 6 to 10, "world", are selected.
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    f.mMsg->setTextCursor(cursor);
    f.PopupFor(f.mMsg, f.mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(f.PopupMenu1->isVisible());
    EXPECT_EQ(f.PopupComponent, f.mMsg);
    // Triggered while the menu is still open, because the target goes back to the tray icon after
    // it closes.
    f.nCopy->trigger();
    f.PopupMenu1->hide();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "world");

    // Back to the tray's items once the menu has closed.
    QTest::qWait(10);
    EXPECT_EQ(f.PopupComponent, f.TrayIcon);
    EXPECT_TRUE(f.nExit->isVisible());
    EXPECT_FALSE(f.nCopy->isVisible());
}

TEST_F(Menu, CopyTakesTheSelectionOrNothingAndPasteReplacesTheSelection) {
    TfWispel& f = start();
    QClipboard* clipboard = QGuiApplication::clipboard();

    fillTree(f.tvNetWork, -1);
    // The old text makes the result visible: copying without a selection must empty the clipboard,
    // not leave it as it was.
    clipboard->setText("old");
    f.CopyFromControl(f.tvNetWork);
    EXPECT_EQ(clipboard->text(), "");
    f.tvNetWork->topLevelItem(0)->child(0)->setSelected(true);
    f.CopyFromControl(f.tvNetWork);
    EXPECT_EQ(clipboard->text(), "WORKGROUP");

    clipboard->setText("old");
    f.CopyFromControl(f.lbFavorits);
    EXPECT_EQ(clipboard->text(), "");

    f.cbHost->setEditText("SERVER01");
    // Selects six of the eight characters. Copying takes "SERVER", and pasting "HOST" over the
    // same selection leaves "HOST01".
    f.cbHost->lineEdit()->setSelection(0, 6);
    f.CopyFromControl(f.cbHost);
    EXPECT_EQ(clipboard->text(), "SERVER");
    clipboard->setText("HOST");
    f.PasteIntoControl(f.cbHost);
    EXPECT_EQ(f.cbHost->currentText(), "HOST01");

    f.mMsg->setPlainText("abc");
    f.mMsg->selectAll();
    // The clipboard still holds "HOST" from the step before.
    f.PasteIntoControl(f.mMsg);
    EXPECT_EQ(f.mMsg->toPlainText(), "HOST");

    f.PasteIntoControl(f.tvNetWork); // not a text control: nothing happens
    EXPECT_EQ(f.tvNetWork->topLevelItem(0)->text(0), "Microsoft Windows Network");
}
