// SPDX-License-Identifier: GPL-3.0-or-later
// The hosts editor, the page "Избранные" of the settings dialog.
#include "dialog_fixture.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QImage>
#include <QToolTip>
#include <QTreeWidgetItem>

namespace {

// Reads what the list shows, which can be an alias, and not the names in EditedHosts.
QStringList rows(const TfProp& d) {
    QStringList out;
    for (int i = 0; i < d.clbHosts->count(); ++i)
        out << d.clbHosts->item(i)->text();
    return out;
}

// Whether the row is drawn with some pixel of exactly that colour.
bool rowShows(QListWidget* list, int row, const QColor& color) {
    // visualItemRect gives viewport coordinates, so the viewport is grabbed and not the whole
    // list, whose frame would shift the row. Blended pixels at the edges of letters do not match;
    // one pixel of the full colour is enough.
    return countPixels(
               list->viewport()->grab().toImage(), [&](const QColor& c) { return c == color; },
               list->visualItemRect(list->item(row))) > 0;
}

void key(QWidget* w, Qt::Key k) {
    QTest::keyClick(w, k);
}

class HostsEditor : public DialogFixture {
protected:
    // The hosts go into the file before start(), so that the program comes up with them. A record
    // is name;address;shown;colour;level;alias; with the colour in hexadecimal:
    // "PC1;;1;000000C0;2;Boss;" is the shown host PC1 without an address, in dark red, alias Boss.
    // Level 1 is a group, 2 a computer, 3 unknown. Page 2 is the hosts page; favourite is a row of
    // the favourites list, -1 for none.
    TfProp& openHosts(const QByteArray& hosts, int favourite = -1) {
        writeHosts(hosts);
        start();
        return open(2, favourite);
    }
};

TEST_F(HostsEditor, AddingAndDeletingWithButtonsAndKeys) {
    TfProp& d = openHosts("PC1;10.0.0.1;1;000000FF;2;;\r\n");
    BoxAnswerer boxes({false, true});

    d.SbAdd->click();
    ASSERT_EQ(d.EditedHosts.size(), 2);
    EXPECT_EQ(d.clbHosts->currentRow(), 1);
    EXPECT_EQ(d.EditedHosts[1], (FavoriteHost{"", "", true, 0, 3, ""}));
    EXPECT_EQ(d.cbLev->currentText(), "Неизвестно");
    EXPECT_TRUE(d.meIP->isEnabled());
    EXPECT_EQ(d.meIP->displayText(), "   .   .   .   ");
    EXPECT_EQ(d.SCol->BrushColor(), QColor(Qt::black));
    EXPECT_EQ(d.eHostName->text(), "");
    EXPECT_TRUE(d.eHostName->hasFocus() || QApplication::focusWidget() == nullptr);
    EXPECT_TRUE(boxes.texts.isEmpty());

    d.SbAdd->click(); // a second unnamed entry: asked, No adds it
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0],
              "Компьютер с таким именем уже есть в списке\r\nЗаменить его свойства?");
    EXPECT_EQ(d.EditedHosts.size(), 3);
    key(d.clbHosts, Qt::Key_Insert); // asked twice now; Yes on the first adds none
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(d.EditedHosts.size(), 3);
    EXPECT_EQ(d.clbHosts->currentRow(), 2);

    key(d.clbHosts, Qt::Key_Delete); // the last row: the new last is selected, nothing asked
    EXPECT_EQ(d.EditedHosts.size(), 2);
    EXPECT_EQ(d.clbHosts->currentRow(), 1);
    EXPECT_EQ(boxes.texts.size(), 2);
    d.sbDel->click();
    d.sbDel->click();
    EXPECT_EQ(d.clbHosts->count(), 0);
    EXPECT_EQ(d.clbHosts->currentRow(), -1);
    d.sbDel->click(); // nothing left: nothing happens
    // No host shows no fields, no kind and the address field as for no kind.
    EXPECT_EQ(d.eHostName->text(), "");
    EXPECT_EQ(d.eAlias->text(), "");
    EXPECT_EQ(d.meIP->displayText(), "   .   .   .   ");
    EXPECT_EQ(d.cbLev->currentIndex(), -1);
    EXPECT_FALSE(d.meIP->isEnabled());
    EXPECT_FALSE(d.sbGetIP->isEnabled());

    d.sbOk->click();
    EXPECT_TRUE(form->HostList.isEmpty());
    EXPECT_EQ(ui(form).lbFavorits->count(), 0);
    EXPECT_EQ(ui(form).cbHost->count(), 0);
}

TEST_F(HostsEditor, MovingSortingAndCheckMarks) {
    TfProp& d = openHosts("b;;1;0;2;;\r\nB;;0;0;2;;\r\n\xe0;;1;0;2;;\r\n"); // "а" is Cyrillic
    EXPECT_EQ(d.clbHosts->item(1)->checkState(), Qt::Unchecked);
    d.clbHosts->setCurrentRow(0);
    d.sbUp->click(); // at the top: nothing
    EXPECT_EQ(hostNames(d.EditedHosts), (QStringList{"b", "B", "а"}));
    d.sbDown->click();
    EXPECT_EQ(hostNames(d.EditedHosts), (QStringList{"B", "b", "а"}));
    EXPECT_EQ(d.clbHosts->currentRow(), 1);
    EXPECT_EQ(d.clbHosts->item(0)->checkState(), Qt::Unchecked) << "the check moved with it";
    d.clbHosts->setCurrentRow(2);
    d.sbDown->click(); // at the bottom: nothing
    d.sbUp->click();
    d.sbUp->click();
    EXPECT_EQ(hostNames(d.EditedHosts), (QStringList{"а", "B", "b"}));

    d.clbHosts->setCurrentRow(0);
    d.sbSortHost->click(); // capitals first, Latin before Cyrillic; selection stays on "а"
    EXPECT_EQ(hostNames(d.EditedHosts), (QStringList{"B", "b", "а"}));
    EXPECT_EQ(d.clbHosts->currentRow(), 2);

    // The check mark is the shown flag.
    d.clbHosts->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(d.EditedHosts[2].Shown);
    d.clbHosts->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(d.EditedHosts[0].Shown);
    EXPECT_EQ(d.clbHosts->currentRow(), 0) << "checking a row selects it";
    d.sbOk->click();
    EXPECT_EQ(ui(form).cbHost->count(), 2);
    EXPECT_EQ(ui(form).cbHost->itemText(0), "B");
    EXPECT_EQ(ui(form).cbHost->itemText(1), "b");
}

TEST_F(HostsEditor, AddressFieldKindAndConflicts) {
    TfProp& d = openHosts("PC1;192.168.0.5;1;0;2;;\r\nPC2;;1;0;2;;\r\nGRP;10.1.1.1;1;0;1;;\r\n");
    BoxAnswerer boxes({false, true});
    // A stored address shows as a typed one: each group's digits at its right.
    EXPECT_EQ(d.meIP->displayText(), "192.168.  0.  5");
    EXPECT_EQ(d.EditedHosts[0].IP, "192.168.0.5");
    d.clbHosts->setCurrentRow(1);
    d.meIP->setFocus();
    d.meIP->setCursorPosition(0);
    QTest::keyClicks(d.meIP, "192.168.0.5");
    EXPECT_EQ(d.meIP->displayText(), "192.168.  0.5  ") << "a dot ends a group";
    EXPECT_EQ(d.EditedHosts[1].IP, "192.168.0.5");
    QTest::keyClicks(d.meIP, "abc"); // letters never get in
    EXPECT_EQ(d.EditedHosts[1].IP, "192.168.0.5");

    // Leaving the field asks once, naming the entry that has the address; No keeps the focus.
    d.eAlias->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], "IP адрес:192.168.0.5 поставлен в соответствие компьютеру PC1\r\n"
                              "Все равно использовать данный IP адрес?");
    EXPECT_EQ(d.EditedHosts[1].IP, "192.168.0.5") << "the address stays either way";
    EXPECT_EQ(d.meIP->displayText(), "192.168.  0.  5") << "left, it shows as a stored one";
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_EQ(QApplication::focusWidget(), d.meIP);
    d.eAlias->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(boxes.texts.size(), 2);

    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.meIP->clear();
    EXPECT_EQ(d.EditedHosts[1].IP, "");
    d.meIP->setFocus();
    d.eAlias->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(boxes.texts.size(), 2) << "an empty address never asks";

    // A group's field is disabled and greyed; its address stays.
    d.clbHosts->setCurrentRow(2);
    EXPECT_FALSE(d.meIP->isEnabled());
    EXPECT_FALSE(d.sbGetIP->isEnabled());
    EXPECT_EQ(d.meIP->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(d.EditedHosts[2].IP, "10.1.1.1");
    d.cbLev->setCurrentIndex(2);
    d.cbLev->activated(2);
    EXPECT_TRUE(d.meIP->isEnabled());
    EXPECT_EQ(d.EditedHosts[2].Level, 2);
}

TEST_F(HostsEditor, TheKindListShowsEveryKindWhole) {
    TfProp& d = openHosts("PC1;10.0.0.1;1;000000FF;2;;\r\n");
    d.cbLev->setCurrentIndex(1); // the longest kind
    QAbstractItemView* list = d.cbLev->view();
    auto shownList = [&] {
        d.cbLev->showPopup();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        const QImage image = list->viewport()->grab().toImage();
        d.cbLev->hidePopup();
        return image;
    };
    // The list as it opens is the left part of the same list opened much
    // wider: an elided text would end in "..." instead.
    const QImage shown = shownList();
    const int minimum = list->minimumWidth();
    list->setMinimumWidth(3 * shown.width());
    const QImage wide = shownList();
    list->setMinimumWidth(minimum);
    ASSERT_GT(wide.width(), 2 * shown.width());
    const QRect rows(0, 0, shown.width() - 8, shown.height()); // less the right edge
    EXPECT_TRUE(shown.copy(rows) == wide.copy(rows))
        << "a kind is cut in a list " << shown.width() << " wide";
}

TEST_F(HostsEditor, AliasesAndColours) {
    TfProp& d = openHosts("PC1;;1;000000C0;2;Boss;\r\nPC2;;1;00008000;2;;\r\n");
    // A row shows the alias where there is one and the name otherwise.
    EXPECT_EQ(rows(d), (QStringList{"Boss", "PC2"}));
    EXPECT_TRUE(rowShows(d.clbHosts, 0, QColor(0xC0, 0, 0)));
    EXPECT_FALSE(rowShows(d.clbHosts, 1, QColor(0xC0, 0, 0)));
    EXPECT_TRUE(rowShows(d.clbHosts, 1, QColor(0, 0x80, 0)));
    // With aliases switched off the rows fall back to names and the alias field is locked. The
    // second click below unlocks it before the alias is edited.
    click(d.cbNoAlias);
    EXPECT_EQ(rows(d), (QStringList{"PC1", "PC2"}));
    EXPECT_FALSE(d.eAlias->isEnabled());
    click(d.cbNoAlias);
    d.clbHosts->setCurrentRow(1);
    d.eAlias->setText("Склад");
    EXPECT_EQ(rows(d), (QStringList{"Boss", "Склад"}));

    {
        // Answers the colour dialog for as long as this block lasts, and records the colour the
        // dialog was opened with.
        ColorAnswerer colors(QColor(1, 2, 3));
        QTest::mouseClick(d.SCol, Qt::LeftButton);
        EXPECT_EQ(colors.opened, 1);
        EXPECT_EQ(colors.preset, QColor(0, 0x80, 0));
        // The stored value has red in the low byte, so red 1, green 2, blue 3 becomes 0x030201.
        EXPECT_EQ(d.EditedHosts[1].Color, 0x030201u);
    }
    // Recolours the selected entry alone, which is why entry 0 must still have 0xC0 afterwards.
    // The bound 0xFFFFFF rules out white as well as values with bits above the three colour bytes.
    d.sbAutoColOne->click();
    EXPECT_LT(d.EditedHosts[1].Color, 0xFFFFFFu);
    EXPECT_EQ(d.SCol->BrushColor(), colorFromValue(d.EditedHosts[1].Color));
    EXPECT_EQ(d.EditedHosts[0].Color, 0xC0u);
    d.sbAutoCol->click();
    EXPECT_NE(d.EditedHosts[0].Color, 0xC0u);
    for (const FavoriteHost& h : d.EditedHosts)
        EXPECT_LT(h.Color, 0xFFFFFFu);
    // Row 1 is still selected, so the colour field has to follow the new colour of that entry.
    EXPECT_EQ(d.SCol->BrushColor(), colorFromValue(d.EditedHosts[1].Color));

    d.sbOk->click();
    EXPECT_EQ(form->HostList[1].Alias, "Склад");
    EXPECT_EQ(form->HostList[0].Color, d.EditedHosts[0].Color);
}

TEST_F(HostsEditor, LookupsAndTheirPrompts) {
    TfProp& d = openHosts("PC1;;1;0;2;;\r\nPC2;10.0.0.2;1;0;2;;\r\nPC3;10.0.0.3;1;0;2;;\r\n");
    QStringList asked;
    // Both lookups are replaced, so no network is needed and the results are fixed. An empty
    // string means that nothing was found. Each query is noted in asked, so the test can also
    // check which ones were made and in what order.
    d.LookupAddress = [&](const QString& name) {
        asked << name;
        return name == "PC1" || name == "PC3" ? QString("10.0.0.9") : QString();
    };
    d.LookupName = [&](const QString& address) {
        asked << address;
        return address == "10.0.0.2" ? QString("pc2") : address == "10.0.0.3" ? "OTHER" : "";
    };
    // One answer per box, in order. The first two boxes only report a failed lookup; the third
    // asks about an address and gets No, the fourth asks about a name and gets Yes.
    BoxAnswerer boxes({false, true, false, true});

    d.clbHosts->setCurrentRow(0); // no address yet: taken without asking
    d.sbGetIP->click();
    EXPECT_EQ(d.EditedHosts[0].IP, "10.0.0.9");
    // The lookup is made again and only its result is compared, so PC1 stands twice in the list of
    // queries, but no box appears.
    d.sbGetIP->click();   // the same again: nothing
    d.sbGetName->click(); // nothing found
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], "Неудалось получить Название компьютера");

    d.clbHosts->setCurrentRow(1);
    d.sbGetName->click(); // "pc2" is PC2 in other letters: nothing
    d.sbGetIP->click();
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[1], "Не удалось получить IP адрес");

    d.clbHosts->setCurrentRow(2);
    d.sbGetIP->click(); // No keeps the old address
    EXPECT_EQ(boxes.texts[2], "Найденный IP адрес компьютера:  10.0.0.9\r\nимеющийся IP адрес:  "
                              "10.0.0.3\r\n\r\nЗаменить \"старый\" адрес найденным?");
    EXPECT_EQ(d.EditedHosts[2].IP, "10.0.0.3");
    d.sbGetName->click(); // Yes takes the name
    EXPECT_EQ(boxes.texts[3], "Найденное название компьютера:  OTHER\r\nимеющееся название:  "
                              "PC3\r\n\r\nЗаменить старое название найденным?");
    EXPECT_EQ(d.EditedHosts[2].Name, "OTHER");
    // The new name is used at once, although the dialog has not been confirmed.
    d.sbGetIP->click(); // asked about OTHER, which finds nothing
    EXPECT_EQ(asked, (QStringList{"PC1", "PC1", "10.0.0.9", "10.0.0.2", "PC2", "PC3", "10.0.0.3",
                                  "OTHER"}));

    // Without a name or an address the buttons ask nothing.
    d.SbAdd->click();
    const qsizetype before = asked.size();
    d.sbGetIP->click();
    d.sbGetName->click();
    EXPECT_EQ(asked.size(), before);
}

TEST_F(HostsEditor, KindFromTheNetworkTree) {
    TfProp& d = openHosts("PC1;;1;0;3;;\r\n");
    auto* provider = new QTreeWidgetItem(ui(form).tvNetWork, {"Microsoft Windows Network"});
    auto* group = new QTreeWidgetItem(provider, {"WORKGROUP"});
    new QTreeWidgetItem(group, {"PC1"});
    d.sbGetLev->click();
    EXPECT_EQ(d.cbLev->currentIndex(), 2);
    EXPECT_EQ(d.EditedHosts[0].Level, 2);
    d.eHostName->setText("workgroup");
    d.sbGetLev->click();
    EXPECT_EQ(d.EditedHosts[0].Level, 1);
    EXPECT_FALSE(d.meIP->isEnabled());
    d.eHostName->setText("NOWHERE");
    d.sbGetLev->click();
    EXPECT_EQ(d.EditedHosts[0].Level, 3);
}

TEST_F(HostsEditor, AFavouritesRowSelectsItsHostAlsoInAnOpenDialog) {
    // PC2 is hidden, so favourites row 1 shows host 2.
    TfProp& d = openHosts("PC1;;1;0;2;;\r\nPC2;;0;0;2;;\r\nPC3;;1;0;2;;\r\n", 1);
    EXPECT_EQ(d.clbHosts->currentRow(), 2);
    EXPECT_EQ(d.PendingHostIndex, -1);
    d.eAlias->setText("kept");
    form->OpenSettings(2, 0);
    EXPECT_EQ(fProp, &d);
    EXPECT_EQ(d.clbHosts->currentRow(), 0);
    EXPECT_EQ(d.EditedHosts[2].Alias, "kept");

    // The context menu over the favourites list opens the page with that host.
    d.sbCancel->click();
    ui(form).lbFavorits->setCurrentRow(1);
    form->PopupComponent = ui(form).lbFavorits;
    form->nSettingsClick();
    ASSERT_TRUE(fProp);
    EXPECT_EQ(fProp->PageControl1->currentIndex(), 2);
    EXPECT_EQ(fProp->clbHosts->currentRow(), 2);
}

TEST_F(HostsEditor, AHostTheMainWindowAddsMeanwhileIsNotLostByOk) {
    TfProp& d = openHosts("PC1;;1;0;2;;\r\nPC2;;1;0;2;;\r\n");
    d.clbHosts->setCurrentRow(1);
    d.sbDel->click();
    form->AddHost("NEWPC", "", true, 0, 2, "NEWPC"); // a delivered message to a new name
    d.sbOk->click();
    EXPECT_EQ(hostNames(form->HostList), (QStringList{"PC1", "NEWPC"}));
    EXPECT_EQ(ui(form).cbHost->count(), 2);
}

TEST_F(HostsEditor, FieldsThatWouldBreakTheHostsFileAreKeptIntact) {
    TfProp& d = openHosts("PC1;;1;0;2;;\r\n");
    d.eHostName->setFocus();
    d.eHostName->selectAll();
    QGuiApplication::clipboard()->setText("NEW;PC\r\nTWO\tX");
    d.eHostName->paste();
    EXPECT_EQ(d.EditedHosts[0].Name, "NEWPCTWOX");
    d.eAlias->setFocus();
    QGuiApplication::clipboard()->setText(QString(1000, 'a') + ";b");
    d.eAlias->paste();
    EXPECT_EQ(d.EditedHosts[0].Alias, QString(255, 'a'));
    EXPECT_FALSE(QToolTip::isVisible()) << "only letters the code page lacks are told";

    // Letters the code page lacks are refused as they come, typed or pasted,
    // with a hint; what it holds (Cyrillic, the dash, "№") stays.
    const QString hint = "Список избранных хранит только знаки кодовой страницы CP1251";
    d.eHostName->setFocus();
    d.eHostName->selectAll();
    QGuiApplication::clipboard()->setText("Ёж—№1éΩ中\U0001F600");
    d.eHostName->paste();
    EXPECT_EQ(d.EditedHosts[0].Name, "Ёж—№1");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), hint);
    QToolTip::hideText();
    d.eAlias->setFocus();
    d.eAlias->clear();
    for (const QString& typed : {QString("ß"), QString("я"), QString("ł")}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(d.eAlias, &press);
    }
    EXPECT_EQ(d.EditedHosts[0].Alias, "я");
    EXPECT_EQ(QToolTip::text(), hint);
    d.sbOk->click();

    form->SaveHosts();
    const THostList reread = readHostFile(path("wispel.hst")).value();
    ASSERT_EQ(reread.size(), 1);
    EXPECT_EQ(reread[0], form->HostList[0]);
}

} // namespace
