// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog: loading, applying, discarding, the enabling rules, the
// group-send warning, the two Windows families and the ways it is opened.
#include "dialog_fixture.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "util/UUtils.h"
#include "vcl/Registry.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QRadioButton>

namespace {

// Every box of the dialog with the field it shows, all non-default in the file below.
struct BoxField {
    // The object name by which box() finds the check box in the dialog.
    const char* box;
    // A pointer to member, so one loop can compare a box with Settings.*field in either direction.
    TSettings::Flag TSettings::*field;
};
// Used both to check loading and to check OK. The two hot-track boxes and the autostart box are
// not listed, since their state is read from the main window and from a file instead of a
// TSettings flag; the tests check them by hand.
const BoxField kBoxes[] = {
    {"cbUsedIP", &TSettings::UsedIP},
    {"cbUnwrap", &TSettings::Unwrap},
    {"cbAlwOnTop", &TSettings::AlwOnTop},
    {"cbClearOldMsg", &TSettings::ClearOldMsg},
    {"cbMinX", &TSettings::MinimizeX},
    {"cbHostDD", &TSettings::HostsDroppedDown},
    {"cbSound", &TSettings::Sound},
    {"cbStartMin", &TSettings::MinimizeStart},
    {"cbSendGroup", &TSettings::SendGroup},
    {"cbHistory", &TSettings::VisibleHistory},
    {"cbOutput", &TSettings::HistoryOutput},
    {"cbItalicOtp", &TSettings::OutputItalic},
    {"cbInput", &TSettings::HistoryInput},
    {"cbItalicInp", &TSettings::InputItalic},
    {"cbCloseWndMsg", &TSettings::ClosedWndMsg},
    {"cbMsgNewLine", &TSettings::MsgNewLine},
    {"cbTimeVis", &TSettings::HistoryTimeVisible},
    {"cbDateVis", &TSettings::HistoryDateVisible},
    {"cbNoAlias", &TSettings::NoAlias},
    {"cbAutoRefresh", &TSettings::AutoRefresh},
    {"cbStartRefresh", &TSettings::StartRefresh},
    {"cbFastRefresh", &TSettings::FastRefresh},
    {"cbSaveNet", &TSettings::SaveNet},
    {"cbAutoSort", &TSettings::AutoSort},
    {"cbMultiWind", &TSettings::MultiWinEnabled},
};

// Each value the opposite of its default.
const QByteArray kIni = "[Protocols]\r\nUsedIP=1\r\n"
                        "[Service]\r\nClearOldMsg=0\r\nVisibleHistory=0\r\nHistoryInput=0\r\n"
                        "HistoryOutput=0\r\nMsgNewLine=1\r\nHistoryTimeVisible=0\r\n"
                        "HistoryDateVisible=1\r\nCaptionSS=  Messenger Service  \r\n"
                        "ClosedWndMsg=0\r\nUnwrap=0\r\nTypeClearOldMsg=1\r\nMinimizeX=0\r\n"
                        "MinimizeStart=0\r\nHostsDroppedDown=0\r\nSound=0\r\nSendGroup=1\r\n"
                        "ColorHistory=255\r\nColorTextHistory=65280\r\n"
                        "[StateOnDisplay]\r\nAlwOnTop=0\r\n"
                        "[Italic]\r\nInputItalic=1\r\nOutputItalic=0\r\n"
                        "[Favorites]\r\nNoAlias=1\r\nHotTrackFav=0\r\n"
                        "[ReviewOfNet]\r\nHotTrack=0\r\nStartRefresh=0\r\nAutoRefresh=0\r\n"
                        "TimeRefresh=45\r\nFastRefresh=1\r\nSaveNet=0\r\nAutoSort=0\r\n"
                        "[MultiWindows]\r\nMultiWinEnabled=1\r\n";

// Finds a check box by its object name. EXPECT is used because ASSERT needs a function without a
// return value; the message names the box that was not found.
QCheckBox* box(TfProp& d, const char* name) {
    auto* b = d.findChild<QCheckBox*>(name);
    EXPECT_TRUE(b) << name;
    return b;
}

using SettingsDialog = DialogFixture;

// Goes once round the whole path: file to Settings, Settings to dialog, edits in the dialog, and
// OK back to Settings and the main window. Because the file holds non-default values and the boxes
// are then flipped, a box wired to the wrong field or left out shows up in one half or the other.
TEST_F(SettingsDialog, LoadingShowsEverySettingAndOkAppliesEveryFieldAtOnce) {
    writeIni(kIni);
    writeHosts("PC1;;1;00000000;2;;\r\n");
    TfWispel& f = start();
    TfProp& d = open();
    for (const BoxField& b : kBoxes)
        EXPECT_EQ(box(d, b.box)->isChecked(), Settings.*b.field) << b.box;
    EXPECT_EQ(d.rgTypeClear->ItemIndex(), 1);
    // The file has two blanks on each side of this caption; they are gone by the time the dialog
    // shows it.
    EXPECT_EQ(d.edtCapt->text(), "Messenger Service");
    EXPECT_EQ(d.seTimeRefresh->Value(), 45);
    EXPECT_FALSE(d.cbHotTrackFav->isChecked());
    EXPECT_FALSE(d.cbHotTrack->isChecked());
    EXPECT_FALSE(d.cbAutoStart->isChecked());
    EXPECT_EQ(d.EditedBackColor, 255);
    EXPECT_EQ(d.EditedTextColor, 65280);
    // Colour values keep red in the lowest byte: 255 is pure red, and 65280, which is 0xFF00, is
    // pure green.
    EXPECT_EQ(d.sGround->BrushColor(), QColor(255, 0, 0));
    EXPECT_EQ(d.mExampl->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(d.mExampl->palette().color(QPalette::Text), QColor(0, 255, 0));
    EXPECT_FALSE(d.mExampl->font().italic());
    EXPECT_TRUE(d.mExamplInp->font().italic());
    EXPECT_EQ(d.clbHosts->count(), 1);

    // Every box the other way round, and the other values changed.
    for (const BoxField& b : kBoxes)
        box(d, b.box)->setChecked(!box(d, b.box)->isChecked());
    d.cbHotTrackFav->setChecked(true);
    d.cbHotTrack->setChecked(true);
    // The third choice, index 2, which has to arrive as ClearType::SentPart after OK.
    d.findChild<QRadioButton*>("rgTypeClear2")->setChecked(true);
    d.edtCapt->setText("  Служба  ");
    // Typed into the inner line edit, so the value takes the route of typed text rather than of a
    // setter.
    d.seTimeRefresh->findChild<QLineEdit*>()->setText("90");
    d.EditedBackColor = 0x123456;
    d.EditedTextColor = 0x654321;
    // Edits the dialog's own copy of the hosts. The recipient box of the main window must lose PC1
    // only through OK.
    d.EditedHosts[0].Shown = false;
    d.sbOk->click();

    // The boxes of d are read after the click, so the dialog object has to outlive its closing;
    // fProp alone is already null by then.
    for (const BoxField& b : kBoxes)
        EXPECT_EQ(Settings.*b.field, box(d, b.box)->isChecked()) << b.box;
    EXPECT_EQ(Settings.TypeClearOldMsg, ClearType::SentPart);
    EXPECT_EQ(QString(Settings.CaptionSS), "Служба");
    EXPECT_EQ(Settings.TimeRefresh, 90);
    // Hot tracking is asked from the main window itself, not from Settings.
    EXPECT_TRUE(f.FavoritesHotTrack());
    EXPECT_TRUE(f.TreeHotTrack());
    // The main window shows the new values at once.
    EXPECT_EQ(f.HistoryColor(), 0x123456);
    EXPECT_EQ(f.HistoryFontColor(), 0x654321);
    // The bytes of 0x123456 read from the low end: red 0x56, green 0x34, blue 0x12.
    EXPECT_EQ(ui(f).lbFavorits->palette().color(QPalette::Base), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(ui(f).sgHistory->isHidden(), !Settings.VisibleHistory);
    EXPECT_EQ(ui(f).cbHost->count(), 0) << "the hidden host left the recipient box";
    EXPECT_EQ(bool(f.windowFlags() & Qt::WindowStaysOnTopHint), Settings.AlwOnTop);
    EXPECT_EQ(fProp, nullptr);
    // Passes when there is no file or when the file is still exactly kIni, so OK may change the
    // values in memory but not the file.
    EXPECT_FALSE(QFile::exists(path("Wispel.ini")) && readIni() != kIni) << "OK wrote a file";
}

TEST_F(SettingsDialog, CancelAndTheCloseBoxChangeNothing) {
    writeHosts("PC1;;1;00000000;2;;\r\nPC2;;1;00000000;2;;\r\n");
    TfWispel& f = start();
    // Snapshots of the global settings and of the host list, against which both ways of leaving
    // are compared.
    const TSettings before = Settings;
    const THostList hosts = f.HostList;
    // The first round leaves by the Cancel button, the second by a close event; both must discard
    // the same set of edits.
    for (int way = 0; way < 2; ++way) {
        TfProp& d = open();
        d.cbSound->setChecked(!d.cbSound->isChecked());
        d.cbAutoStart->setChecked(true);
        d.sbAutoColGround->click();
        d.sbAutoColText->click();
        d.clbHosts->setCurrentRow(0);
        d.sbDel->click();
        d.SbAdd->click();
        if (way == 0) {
            d.sbCancel->click();
        } else {
            QCloseEvent close;
            // sendEvent delivers the event before it returns, so the checks below can follow
            // without waiting.
            QApplication::sendEvent(&d, &close);
        }
        EXPECT_EQ(fProp, nullptr);
        EXPECT_EQ(Settings.Sound, before.Sound);
        EXPECT_EQ(f.HistoryColor(), DefaultColorHistory);
        EXPECT_EQ(f.HistoryFontColor(), clWindowText);
        EXPECT_EQ(f.HostList, hosts);
        // Both hosts are still in the favourites although the dialog deleted one row and added
        // another.
        EXPECT_EQ(ui(f).lbFavorits->count(), 2);
        // The autostart entry is a file of its own, so checking the box must not create it before
        // OK.
        EXPECT_FALSE(QFile::exists(vcl::TRegistry::ValueFile(AutoStartValueName)));
    }
}

// OK rebuilds the recipient box from the edited hosts; what the user typed
// stays, and the level box follows the edited list.
TEST_F(SettingsDialog, OkKeepsTheTypedRecipient) {
    // PC1 and PC2 are shown hosts with level 2; HID is a hidden one with level 1, so it is in the
    // list but not in the recipient box.
    writeHosts("PC1;;1;00000000;2;;\r\nPC2;;1;00000000;2;;\r\nHID;;0;00000000;1;;\r\n");
    TfWispel& f = start();
    // Each case gives the typed text and the text, item and level after OK. An unknown name stays
    // with no item and level 3. "pc2" finds PC2 regardless of case. HID has no item but still
    // takes its level from the list. An empty box falls back to the first host.
    struct Case {
        const char* typed;
        QString text;
        int item, level;
    } cases[] = {
        {"NEWPC", "NEWPC", -1, 3}, {"pc2", "PC2", 1, 2}, {"HID", "HID", -1, 1}, {"", "PC1", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui(f).cbHost->setEditText(c.typed);
        // Opens a fresh dialog and accepts it without edits, so the rebuild alone could disturb
        // the typed text.
        open().sbOk->click();
        EXPECT_EQ(ui(f).cbHost->currentText(), c.text);
        EXPECT_EQ(ui(f).cbHost->currentIndex(), c.item);
        EXPECT_EQ(ui(f).cbLev->currentIndex(), c.level);
    }

    // The kind changed in the editor reaches the level box at once.
    ui(f).cbHost->setEditText("PC2");
    TfProp& d = open(2);
    d.clbHosts->setCurrentRow(1);
    d.cbLev->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand.
    d.cbLev->activated(1);
    d.sbOk->click();
    EXPECT_EQ(ui(f).cbHost->currentText(), "PC2");
    EXPECT_EQ(ui(f).cbLev->currentIndex(), 1);
}

TEST_F(SettingsDialog, GroupSendWarnsOnlyWhenTheUserChecksIt) {
    writeIni("[Service]\r\nSendGroup=1\r\n");
    start();
    // The answers are used in order: true is Yes to the first question, which unchecks the box,
    // and false is No to the second, which keeps it checked.
    BoxAnswerer boxes({true, false});
    TfProp& d = open();
    EXPECT_TRUE(d.cbSendGroup->isChecked());
    click(d.cbSendGroup); // unchecking never asks
    EXPECT_TRUE(boxes.texts.isEmpty());
    click(d.cbSendGroup); // Yes switches it off again
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("ВНИМАНИЕ!\r\nВы хотите включить функцию"));
    EXPECT_FALSE(d.cbSendGroup->isChecked());
    click(d.cbSendGroup); // No leaves it on
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(d.cbSendGroup->isChecked());
    EXPECT_TRUE(Settings.SendGroup) << "nothing reaches the setting before OK";
}

// Tab runs down the page as it reads: the frame's title box before its choices.
TEST_F(SettingsDialog, TabRunsDownTheMainPage) {
    // With choice 0 selected, rgTypeClear0 is the button that takes the focus, because Tab stops
    // at the checked button of an exclusive group and then leaves the group.
    writeIni("[Service]\r\nClearOldMsg=1\r\nTypeClearOldMsg=0\r\n");
    start();
    TfProp& d = open(0);
    d.activateWindow();
    // Keyboard focus follows the active window, so the focus calls below would be unreliable
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.cbUsedIP->setFocus(Qt::TabFocusReason);
    QStringList order{d.cbUsedIP->objectName()};
    for (int i = 0; i < 5; ++i) {
        // The key goes to whichever widget has the focus now, so five steps from cbUsedIP give the
        // six names compared below.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order.join(' ').toStdString(),
              "cbUsedIP cbUnwrap cbAlwOnTop cbClearOldMsg rgTypeClear0 cbMinX");
}

TEST_F(SettingsDialog, FamiliesShowTheirOwnControls) {
    struct Case {
        bool nt;
        const char* closeCaption;
    } cases[] = {{true, "Закрывать окно сообщения"},
                 {false, "Не показывать в виде системного сообщения"}};
    start();
    for (const Case& c : cases) {
        // Set before the dialog is opened, because the captions and the hidden controls are
        // checked on a newly built dialog.
        IsWinNT = c.nt;
        TfProp& d = open(1);
        EXPECT_EQ(d.cbCloseWndMsg->text(), c.closeCaption);
        // isHidden tells whether the control itself was hidden. isVisible would also be false for
        // a control on a page that is not in front, as cbUsedIP is here.
        EXPECT_EQ(!d.cbUsedIP->isHidden(), c.nt);
        EXPECT_EQ(!d.Label1->isHidden(), c.nt);
        EXPECT_EQ(!d.edtCapt->isHidden(), c.nt);
        d.sbCancel->click();
    }
}

TEST_F(SettingsDialog, EnablingRulesAndTheColourSquares) {
    // HistoryInput is on while the history is off, so the disabled controls below follow from the
    // history switch, not from their own values.
    writeIni("[Service]\r\nVisibleHistory=0\r\nHistoryInput=1\r\n"
             "[ReviewOfNet]\r\nAutoRefresh=1\r\n");
    start();
    TfProp& d = open(1);
    for (QWidget* w : std::initializer_list<QWidget*>{
             d.cbTimeVis, d.cbOutput, d.cbInput, d.cbMsgNewLine, d.cbDateVis, d.sbAutoColText,
             d.sbAutoColGround, d.Label1, d.Label6, d.Label7, d.cbItalicInp, d.cbItalicOtp,
             d.edtCapt, d.cbCloseWndMsg})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    {
        ColorAnswerer colors(Qt::red);
        QTest::mouseClick(d.sGround, Qt::LeftButton);
        QTest::mouseClick(d.sText, Qt::RightButton);
        // Gives a colour dialog that opens with a delay the time to appear before the count is
        // read.
        QTest::qWait(50);
        EXPECT_EQ(colors.opened, 0) << "the squares ignore clicks without the history";
    }

    click(d.cbHistory);
    EXPECT_TRUE(d.cbOutput->isEnabled());
    EXPECT_TRUE(d.edtCapt->isEnabled());
    // The input box was on from the file, so this click turns it off. The caption and the close
    // box go disabled with it, while Label1 depends on the history alone.
    click(d.cbInput);
    EXPECT_FALSE(d.edtCapt->isEnabled());
    EXPECT_FALSE(d.cbCloseWndMsg->isEnabled());
    EXPECT_TRUE(d.Label1->isEnabled());

    {
        const QColor before = d.sGround->BrushColor();
        ColorAnswerer colors(QColor(10, 20, 30));
        QTest::mouseClick(d.sGround, Qt::RightButton); // any button
        EXPECT_EQ(colors.opened, 1);
        // The colour dialog has to start from the colour the square shows now.
        EXPECT_EQ(colors.preset, before);
        // Red in the low byte: 10 + 20 * 256 + 30 * 65536 = 1971210.
        EXPECT_EQ(d.EditedBackColor, 10 | 20 << 8 | 30 << 16);
        EXPECT_EQ(d.mExamplInp->palette().color(QPalette::Base), QColor(10, 20, 30));
    }
    {
        const std::int32_t before = d.EditedTextColor;
        // The second argument makes the choice end as cancelled, although a colour is offered.
        ColorAnswerer colors(Qt::blue, false);
        QTest::mouseClick(d.sText, Qt::LeftButton);
        EXPECT_EQ(colors.opened, 1);
        EXPECT_EQ(d.EditedTextColor, before) << "a cancelled choice changes nothing";
    }
    d.sbAutoColText->click();
    // The automatic colour is stored as a real colour value. A system colour such as 0x80000008
    // would be negative here and fail the first check.
    EXPECT_GE(d.EditedTextColor, 0);
    EXPECT_LT(d.EditedTextColor, 0xFFFFFF);
    EXPECT_EQ(d.sText->BrushColor(), colorFromValue(std::uint32_t(d.EditedTextColor)));

    click(d.cbItalicOtp);
    EXPECT_EQ(d.mExampl->font().italic(), d.cbItalicOtp->isChecked());

    // The interval and the refresh at start exclude each other: periodic refresh enables the
    // minutes and disables cbStartRefresh, and switching it off reverses both.
    EXPECT_TRUE(d.seTimeRefresh->isEnabled());
    EXPECT_FALSE(d.cbStartRefresh->isEnabled());
    click(d.cbAutoRefresh);
    EXPECT_FALSE(d.seTimeRefresh->isEnabled());
    EXPECT_TRUE(d.cbStartRefresh->isEnabled());
    // The disabled field takes the button colour as its background, so it looks greyed.
    EXPECT_EQ(d.seTimeRefresh->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Button));
}

TEST_F(SettingsDialog, OpenedOnThePageOfItsTriggerAndKeptWhileOpen) {
    writeIni("[StateOnDisplay]\r\nAlwOnTop=1\r\n");
    TfWispel& f = start();
    ui(f).sbTools->click();
    ASSERT_TRUE(fProp);
    TfProp* d = fProp;
    EXPECT_EQ(d->PageControl1->currentIndex(), 0);
    EXPECT_EQ(d->windowTitle(), "Настройки");
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    // Modeless: the main window stays usable and keeps receiving.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    f.PresentIncoming("PC9", "пока открыт");
    EXPECT_EQ(f.HistoryCount(), 1);

    d->cbSound->setChecked(!d->cbSound->isChecked());
    // The opposite of the loaded value, so it can tell a kept dialog from a reloaded one.
    const bool edited = d->cbSound->isChecked();
    struct Case {
        QObject* control;
        int page;
    } cases[] = {{ui(f).sgHistory, 1}, {ui(f).tvNetWork, 3}};
    for (const Case& c : cases) {
        // The page follows the control on which the popup menu was opened: the history grid leads
        // to page 1, the network tree to page 3.
        f.PopupComponent = c.control;
        f.nSettingsClick();
        EXPECT_EQ(fProp, d) << "one dialog";
        EXPECT_EQ(d->PageControl1->currentIndex(), c.page);
        EXPECT_EQ(d->cbSound->isChecked(), edited) << "the edits stay";
    }
    // PopupComponent still names the network tree here, yet this entry has to lead to page 0.
    f.nToolsClick();
    EXPECT_EQ(d->PageControl1->currentIndex(), 0);
    d->sbCancel->click();
    ui(f).sbTools2->click();
    ASSERT_TRUE(fProp);
    // Cancel dropped the edit, so a dialog that loads from Settings shows the opposite of edited.
    EXPECT_NE(fProp->cbSound->isChecked(), edited) << "a new dialog loads afresh";
}

TEST_F(SettingsDialog, SwitchingPeriodicRefreshOnBrowsesAtOnce) {
    // Both refresh switches are off, so that no browse from the start of the window is mistaken
    // for one begun by OK.
    writeIni("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n");
    TfWispel& f = start();
    TfProp& d = open(3);
    d.sbOk->click();
    EXPECT_EQ(f.Scan.BrowseWorker(), nullptr) << "OK without the switch browses nothing";
    TfProp& again = open(3);
    click(again.cbAutoRefresh);
    again.sbOk->click();
    EXPECT_NE(f.Scan.BrowseWorker(), nullptr);
    EXPECT_TRUE(Settings.AutoRefresh);
}

TEST_F(SettingsDialog, TypedValuesEndAsAllowedOnes) {
    start();
    TfProp& d = open(3);
    QLineEdit* minutes = d.seTimeRefresh->findChild<QLineEdit*>();
    // Text that is no number, a negative number and an empty field give 0; large ones stop at
    // 1440. The two long numbers exceed 32 and 64 bits, so they also show that the value does not
    // wrap round before it is limited.
    struct Case {
        const char* typed;
        int value;
    } cases[] = {{"77", 77},
                 {"abc", 0},
                 {"", 0},
                 {"1000000000000", 1440},
                 {"99999999999999999999", 1440},
                 {"-5", 0},
                 {"1441", 1440},
                 {"1440", 1440}};
    for (const Case& c : cases) {
        minutes->selectAll();
        minutes->setText(c.typed);
        EXPECT_EQ(d.seTimeRefresh->Value(), c.value) << c.typed;
    }
    // Digits followed by letters count as no number at all: the result is 0, not 12.
    minutes->setText("12abc");
    d.sbOk->click();
    EXPECT_EQ(Settings.TimeRefresh, 0);

    TfProp& again = open(1);
    again.edtCapt->clear();
    // insert leaves the cursor behind the text, so the paste is appended to it.
    again.edtCapt->insert("  Окно ");
    QGuiApplication::clipboard()->setText("\r\nслужбы\t[x]\n");
    again.edtCapt->paste();
    // Line breaks and the tab vanish on pasting. The leading blanks stay in the field and are
    // trimmed only by OK.
    EXPECT_EQ(again.edtCapt->text(), "  Окно службы[x]");
    again.sbOk->click();
    EXPECT_EQ(QString(Settings.CaptionSS), "Окно службы[x]");
}

TEST_F(SettingsDialog, AutostartBoxShowsTheEntryAndOkRewritesOrReportsARefusal) {
    const QString entry = vcl::TRegistry::ValueFile(AutoStartValueName);
    // The entry is written directly as a file here, so its folder has to exist first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    {
        QFile other(entry);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        // An entry that starts another program still counts as switched on; OK then replaces its
        // command with the path of this program.
        other.write("[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/other\n");
    }
    start();
    TfProp& d = open();
    EXPECT_TRUE(d.cbAutoStart->isChecked());
    d.sbOk->click();
    vcl::TRegistry run;
    run.OpenKey(vcl::RunKey, false);
    EXPECT_EQ(run.ReadString(AutoStartValueName), QCoreApplication::applicationFilePath());

    // The entry's name taken by a folder: removal refused, said so, the rest applied.
    ASSERT_TRUE(QFile::remove(entry));
    // The subfolder keeps the folder from being empty, so neither a file removal nor a plain
    // folder removal can succeed.
    ASSERT_TRUE(QDir().mkpath(entry + "/x"));
    TfProp& again = open();
    // A folder under the entry's name is not an entry, so the box is off and OK tries to remove
    // it.
    EXPECT_FALSE(again.cbAutoStart->isChecked());
    again.cbSound->setChecked(!Settings.Sound);
    // Kept in a local so that the check after OK does not depend on the closed dialog.
    const bool sound = again.cbSound->isChecked();
    BoxAnswerer boxes;
    again.sbOk->click();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(entry)) << boxes.texts[0].toStdString();
    EXPECT_EQ(Settings.Sound, sound);
    EXPECT_TRUE(QFileInfo(entry + "/x").isDir());
}

} // namespace
