// SPDX-License-Identifier: GPL-3.0-or-later
// The history, the host list and arrivals on the real main window.
#include "form_fixture.h"

#include "controls/OrvaneListBox.h"
#include "support/test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>
#include <QWindow>

namespace {

struct HistoryForm : FormFixture {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (!hostsFile.empty())
            ASSERT_TRUE(QFile::copy(QString::fromStdString(testsupport::fixturePath(hostsFile)),
                                    path("wispel.hst")));
        start();
        form->HistoryStampClock.now = [] {
            return QDateTime(QDate(2026, 3, 7), QTime(12, 34, 56));
        };
        form->HistoryStampClock.locale = QLocale(QLocale::Russian, QLocale::Russia);
        form->Beep = [this] { ++beeps; };
        Settings.HistoryTimeVisible = true;
        Settings.HistoryDateVisible = false;
        Settings.MsgNewLine = false;
        Settings.HistoryInput = Settings.HistoryOutput = true;
        Settings.Sound = true;
        Settings.NoAlias = false;
        Settings.Unwrap = true;
        Settings.AlwOnTop = false;
    }

    QString rowText(int row) const { return ui(form).sgHistory->History()->rowText(row); }
    QStringList items(QComboBox* box) const {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    QStringList items(QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    std::string hostsFile;
    int beeps = 0;
};

TEST_F(HistoryForm, RowsCarryTextStampPeerAndBeep) {
    form->HostList = {FavoriteHost{"PC1", {}, true, 0x0000FF, 2, "Boss"}};
    form->FillHostCombo();
    THistoryGrid* grid = ui(form).sgHistory;

    form->PresentIncoming("PC1", "hello");
    EXPECT_EQ(rowText(0), "От PC1(12:34:56): hello");
    EXPECT_EQ(grid->LookUpName("PC1").name, "Boss"); // drawn; the cell keeps the name
    EXPECT_EQ(grid->LookUpName("PC1").color, QColor(255, 0, 0));
    Settings.NoAlias = true;
    EXPECT_EQ(grid->LookUpName("PC1").name, "PC1");

    Settings.HistoryTimeVisible = false;
    form->PresentIncoming("PC2", "hello");
    EXPECT_EQ(rowText(1), "От PC2: hello");

    Settings.MsgNewLine = true;
    Settings.HistoryDateVisible = true;
    form->PresentIncoming("PC2", "hi");
    EXPECT_EQ(rowText(2), "От PC2(07.03.2026): \r\nhi");
    EXPECT_EQ(grid->RowHeight(2), 2 * QFontMetrics(grid->font()).height());

    Settings.HistoryInput = false;
    form->PresentIncoming("PC3", "secret");
    EXPECT_EQ(rowText(3), "");
    EXPECT_EQ(beeps, 4); // also for the row without text

    // Two sends reserved before either worker runs, filled out of order.
    Settings.HistoryOutput = false;
    const int a = form->ReserveHistoryRow();
    const int b = form->ReserveHistoryRow();
    form->AddHistoryRow("PC5", "two", HistoryDirection::Outgoing, b);
    Settings.HistoryOutput = true;
    Settings.MsgNewLine = false;
    Settings.HistoryDateVisible = false;
    form->AddHistoryRow("PC4", "one", HistoryDirection::Outgoing, a);
    EXPECT_EQ(rowText(a), "Для PC4: one");
    EXPECT_EQ(rowText(b), "");
    EXPECT_EQ(ui(form).sgHistory->History()->peers().mid(a), (QStringList{"PC4", "PC5"}));
    EXPECT_EQ(beeps, 4); // none for outgoing rows
    // Rows that come in quick succession are shown together: the last one
    // becomes current with their paint, a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->Row() == grid->RowCount() - 1; }, 1000));

    // Ctrl+C copies the composed text of the current row.
    grid->SetRow(0);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "От PC1(12:34:56): hello");
}

TEST_F(HistoryForm, ClearingWaitsForSendsInProgress) {
    EXPECT_EQ(ui(form).sgHistory->RowCount(), 1);
    QApplication::clipboard()->setText("x");
    QTest::keyClick(ui(form).sgHistory, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), ""); // the empty history's row

    const int slot = form->ReserveHistoryRow();
    form->UpdateClearButton();
    EXPECT_FALSE(ui(form).btnClear->isEnabled());
    form->AddHistoryRow("PC1", "text", HistoryDirection::Outgoing, slot);
    ui(form).btnClear->click(); // disabled: nothing
    form->ClearHistory();
    EXPECT_EQ(form->HistoryCount(), 1);
    EXPECT_EQ(rowText(0), "Для PC1(12:34:56): text");

    form->SetHistoryStatus(slot, StatusFailed);
    form->UpdateClearButton();
    EXPECT_TRUE(ui(form).btnClear->isEnabled());
    ui(form).btnClear->click();
    EXPECT_EQ(form->HistoryCount(), 0);
    EXPECT_EQ(ui(form).sgHistory->RowCount(), 1);
    EXPECT_EQ(ui(form).sgHistory->RowHeight(0), 10);
}

struct HostList : HistoryForm {
    HostList() { hostsFile = "hosts/cp1251.hst"; }
};

TEST_F(HostList, DrawingTheFavouritesCopiesNoHostList) {
    // The list is only read: a copy held elsewhere (as the host index holds
    // one) stays shared, where a write access would copy every host per paint.
    const THostList held = form->HostList;
    const QImage drawn = ui(form).lbFavorits->grab().toImage();
    EXPECT_FALSE(drawn.isNull());
    EXPECT_TRUE(held.isSharedWith(form->HostList));
}

TEST_F(HostList, ListsFollowTheShownHosts) {
    ASSERT_EQ(form->HostList.size(), 6);
    const QStringList shown{"БУХГАЛТЕРИЯ", "ОФИС", "*", "PC1", "pc1"};
    EXPECT_EQ(items(ui(form).cbHost), shown);
    EXPECT_EQ(items(ui(form).lbFavorits), shown);
    EXPECT_EQ(form->ItemToHost, (QList<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(form->FavoriteHostLevel(1), 1);

    // The tree marks the first equal favourite, letter case ignored.
    new QTreeWidgetItem(ui(form).tvNetWork, QStringList{"Pc1"});
    form->RefreshSeenMarks();
    EXPECT_EQ(form->HostSeenMark, (QList<bool>{false, false, false, true, false}));
    form->PresentIncoming("офис", "привет");
    EXPECT_EQ(form->HostSeenMark, (QList<bool>{false, true, false, true, false}));

    // A hidden host is shown again with its fields; a new one is appended and marked.
    form->AddHost("Склад", "", true, 0, 3, "Склад");
    EXPECT_EQ(form->HostList.size(), 6);
    EXPECT_TRUE(form->HostList[1].Shown);
    EXPECT_EQ(form->HostList[1].Color, 0x8000u);
    EXPECT_EQ(items(ui(form).cbHost).size(), 6);
    form->AddHost("NEWPC", "", true, 0, 2, "NEWPC");
    EXPECT_EQ(items(ui(form).lbFavorits).last(), "NEWPC");
    EXPECT_EQ(form->ItemToHost.last(), 6);
    EXPECT_TRUE(form->HostSeenMark.last());

    // A recipient that is no shown host's name stays; an empty box takes the first one.
    ui(form).cbHost->setEditText("nobody");
    form->FillHostCombo();
    EXPECT_EQ(ui(form).cbHost->currentText(), "nobody");
    EXPECT_EQ(ui(form).cbHost->currentIndex(), -1);
    ui(form).cbHost->setEditText("");
    form->FillHostCombo();
    EXPECT_EQ(ui(form).cbHost->currentText(), "БУХГАЛТЕРИЯ");
    ui(form).cbHost->setEditText("pc1");
    form->FillHostCombo();
    EXPECT_EQ(ui(form).cbHost->currentIndex(), 5); // "pc1": a later equal name wins over "PC1"

    form->SaveHosts();
    const std::string saved = testsupport::readFile(path("wispel.hst").toStdString());
    EXPECT_NE(saved.find("\xD1\xEA\xEB\xE0\xE4;;1;00008000;2;;\r\n"), std::string::npos); // Склад
    EXPECT_NE(saved.find("NEWPC;;1;00000000;2;NEWPC;\r\n"), std::string::npos);
}

TEST_F(HistoryForm, ArrivalRaisesTheMinimisedWindowWithTheCaretInTheMessageBox) {
    vcl::Application->Minimize();
    QApplication::processEvents();
    ASSERT_TRUE(vcl::Application->Minimized());
    form->PresentIncoming("PC1", "hello");
    QApplication::processEvents();
    EXPECT_FALSE(vcl::Application->Minimized());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(form->focusWidget(), ui(form).mMsg);
    EXPECT_FALSE(form->windowHandle()->flags() & Qt::WindowStaysOnTopHint); // lifted, not kept
    EXPECT_EQ(ui(form).sgHistory->Row(), ui(form).sgHistory->RowCount() - 1);
    EXPECT_FALSE(ui(form).TrayIcon->Animated());
}

TEST_F(HistoryForm, ArrivalWithoutUnwrapBlinksTheTrayUntilRestore) {
    Settings.Unwrap = false;
    vcl::Application->Minimize();
    QApplication::processEvents();
    form->PresentIncoming("PC1", "hello");
    QApplication::processEvents();
    EXPECT_TRUE(vcl::Application->Minimized());
    EXPECT_TRUE(ui(form).TrayIcon->Animated());
    const int frame = ui(form).TrayIcon->AnimationIndex();
    QTest::qWait(ui(form).TrayIcon->Interval + 150);
    EXPECT_NE(ui(form).TrayIcon->AnimationIndex(), frame);
    form->PresentIncoming("PC1", "again");
    EXPECT_TRUE(ui(form).TrayIcon->Animated());
    form->TrayIconClick();
    QApplication::processEvents();
    EXPECT_FALSE(vcl::Application->Minimized());
    EXPECT_FALSE(ui(form).TrayIcon->Animated());

    // Shown and not minimised: blinks until the next minimise.
    form->PresentIncoming("PC1", "third");
    EXPECT_TRUE(ui(form).TrayIcon->Animated());
    vcl::Application->Minimize();
    QApplication::processEvents();
    EXPECT_FALSE(ui(form).TrayIcon->Animated());
}

} // namespace

namespace {

TEST_F(HostList, StartAndCloseWriteTheWindowsFileBackByteForByte) {
    const std::string original =
        testsupport::readFile(testsupport::fixturePath("hosts/cp1251.hst"));
    ASSERT_TRUE(QFile::remove(path("wispel.hst"))); // read at start; the close writes it anew
    form->RequestExit();
    EXPECT_EQ(testsupport::readFile(path("wispel.hst").toStdString()), original);
}

using HostListSave = FormFixture;

TEST_F(HostListSave, AFailedSaveIsReportedAndTheCloseDoesNotComplete) {
    // The load gives an empty list; the close stops rather than lose the host added since.
    blockFile("wispel.hst");
    TfWispel& f = start();
    EXPECT_TRUE(f.HostList.isEmpty());
    f.AddHost("PC1", "", true, 0, 2, "PC1");
    closeWithFailedSave(f, "wispel.hst");
}

} // namespace

namespace {

TEST_F(HistoryForm, RightClickMakesTheRowUnderThePointerTheOneTheMenuCopies) {
    form->PresentIncoming("PC1", "first");
    form->PresentIncoming("PC2", "second");
    THistoryGrid* grid = ui(form).sgHistory;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Row() == 1; }, 1000)) << grid->Row();
    const QPoint onFirst(40, grid->rowViewportPosition(0) + 2);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, onFirst);
    EXPECT_EQ(grid->Row(), 0);
    ui(form).PopupMenu1->hide();
    form->CopyFromControl(grid);
    EXPECT_EQ(QApplication::clipboard()->text(), "От PC1(12:34:56): first");
    // Below the last row there is no row: the current one stays.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(40, grid->height() - 5));
    EXPECT_EQ(grid->Row(), 0);
    ui(form).PopupMenu1->hide();
}

} // namespace
