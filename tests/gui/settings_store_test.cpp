// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as the main window reads and writes it.
#include "form_fixture.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "winapi/codepage.h"

#include <QRegularExpression>
#include <functional>

namespace {

// Drives the main window over settings files and checks both what it loads and what it writes
// back. A test usually writes a file, starts the window, which loads it into the global Settings
// and its own fields, and then saves by exiting or by calling SaveSettings. The helpers here read
// the raw text rather than parse it as settings, so the order of sections and repeated keys stay
// visible. The last tests make the write fail and follow what the close then does.
QList<QByteArray> sectionsOf(const QByteArray& text) {
    QList<QByteArray> sections;
    for (const QByteArray& line : text.split('\n'))
        if (line.trimmed().startsWith('['))
            sections << line.trimmed();
    return sections;
}

// Lists the keys of one section in file order, duplicates included. The header has to match
// exactly, case and blanks too, and any other header ends the section.
QList<QByteArray> keysOf(const QByteArray& text, const QByteArray& section) {
    QList<QByteArray> keys;
    bool inside = false;
    for (QByteArray line : text.split('\n')) {
        // Splitting at the line feed leaves the carriage return on the line; trimming removes it.
        line = line.trimmed();
        if (line.startsWith('['))
            inside = line == "[" + section + "]";
        else if (inside && line.contains('='))
            keys << line.left(line.indexOf('=')).trimmed();
    }
    return keys;
}

} // namespace

using SettingsFile = FormFixture;

// The order of sections and keys is compared as a whole list, so an addition or a move in the
// writer has to be repeated here.
TEST_F(SettingsFile, WithoutAFileTheDefaultsAreUsedAndExitWritesTheFileInOrder) {
    TfWispel& f = start();
    EXPECT_EQ(f.WindowBounds(), QRect(50, 50, 500, 400));
    EXPECT_FALSE(ui(f).pMain->isHidden());
    EXPECT_FALSE(ui(f).pNet->isHidden());
    EXPECT_EQ(f.HistoryColor(), 0xDEF3FE);
    // Bit 31 is set, so the value is negative as a signed number; the file shows it as
    // -2147483640.
    EXPECT_EQ(f.HistoryFontColor(), TColor(0x80000008));
    EXPECT_TRUE(Settings.MinimizeX);
    EXPECT_EQ(QString(Settings.CaptionSS), "Служба сообщений");
    EXPECT_FALSE(QFile::exists(path("Wispel.ini"))); // nothing is written before a close

    f.RequestExit();
    QByteArray ini = readIni();
    EXPECT_EQ(
        sectionsOf(ini),
        (QList<QByteArray>{"[Protocols]", "[Hosts]", "[Service]", "[StateOnDisplay]", "[Italic]",
                           "[Visible]", "[Favorites]", "[ReviewOfNet]", "[MultiWindows]"}));
    EXPECT_EQ(keysOf(ini, "ReviewOfNet"),
              (QList<QByteArray>{"HotTrack", "StartRefresh", "AutoRefresh", "TimeRefresh",
                                 "FastRefresh", "SaveNet", "AutoSort"}));
    // Compares just the first three keys of the longest section; the table in the next test covers
    // the others without their order.
    EXPECT_EQ(keysOf(ini, "Service").mid(0, 3),
              (QList<QByteArray>{"ClearOldMsg", "VisibleHistory", "HistoryInput"}));
    EXPECT_TRUE(ini.contains("\r\n"));
}

TEST_F(SettingsFile, EveryKeyIsWrittenWithItsDefault) {
    // Section, key and the text expected after a first run. ColorHistory is the decimal form of
    // 0xDEF3FE: 222 * 65536 + 243 * 256 + 254 = 14611454. The ratios are stored in thousandths, so
    // 0.6 is 600, and HeightFav is 0.333 * 400 = 133.2, written as 133.
    const char* table[][3] = {
        {"Protocols", "UsedIP", "0"},
        {"Hosts", "LastUsed", "-1"}, // no recipient selected
        {"Service", "ClearOldMsg", "1"},
        {"Service", "VisibleHistory", "1"},
        {"Service", "HistoryInput", "1"},
        {"Service", "HistoryOutput", "1"},
        {"Service", "MsgNewLine", "0"},
        {"Service", "HistoryTimeVisible", "1"},
        {"Service", "HistoryDateVisible", "0"},
        {"Service", "ClosedWndMsg", "1"},
        {"Service", "Unwrap", "1"},
        {"Service", "TypeClearOldMsg", "2"},
        {"Service", "MethodNetSend", "1"},
        {"Service", "MinimizeStart", "0"},
        {"Service", "MinimizeX", "1"},
        {"Service", "HostsDroppedDown", "1"},
        {"Service", "Sound", "1"},
        {"Service", "SendGroup", "0"},
        {"Service", "ColorHistory", "14611454"},
        {"Service", "ColorTextHistory", "-2147483640"},
        {"StateOnDisplay", "Left", "50"},
        {"StateOnDisplay", "Top", "50"},
        {"StateOnDisplay", "Width", "500"},
        {"StateOnDisplay", "Heigth", "400"},
        {"StateOnDisplay", "WidthMain", "300"}, // 0.6 of the width
        {"StateOnDisplay", "HeightFav", "133"}, // 0.333 of the height
        {"StateOnDisplay", "RelMain_Wispel", "600"},
        {"StateOnDisplay", "RelFav_Wispel", "333"},
        {"StateOnDisplay", "RelMsg_Wispel", "333"},
        {"StateOnDisplay", "WindowState", "1"},
        {"StateOnDisplay", "AlwOnTop", "1"},
        {"Italic", "InputItalic", "0"},
        {"Italic", "OutputItalic", "1"},
        {"Visible", "VisibleMain", "1"},
        {"Visible", "VisibleNet", "1"},
        {"Favorites", "NoAlias", "0"},
        {"Favorites", "HotTrackFav", "1"},
        {"ReviewOfNet", "HotTrack", "1"},
        {"ReviewOfNet", "StartRefresh", "1"},
        {"ReviewOfNet", "AutoRefresh", "1"},
        {"ReviewOfNet", "TimeRefresh", "30"},
        {"ReviewOfNet", "FastRefresh", "0"},
        {"ReviewOfNet", "SaveNet", "1"},
        {"ReviewOfNet", "AutoSort", "1"},
        {"MultiWindows", "MultiWinEnabled", "0"},
    };
    TfWispel& f = start();
    f.RequestExit();
    for (auto& [section, key, value] : table)
        EXPECT_EQ(iniValue(section, key), value) << section << "/" << key;
    // This width comes out of the layout, so it is compared with the live panel instead of a fixed
    // number.
    EXPECT_EQ(iniValue("StateOnDisplay", "WidthNet"), QByteArray::number(ui(f).pNet->width()));
    // The caption is stored in the ANSI code page, so its bytes are converted to UTF-8 before they
    // are compared.
    EXPECT_EQ(QString::fromStdString(codepage::toUtf8(
                  iniValue("Service", "CaptionSS").toStdString(), codepage::Page::Ansi)),
              "Служба сообщений");
}

// One file and what must hold after loading it; the name goes into the failure message.
struct LoadCase {
    const char* name;
    QByteArray ini;
    // Receives the newly started window. Cases that look just at the global Settings leave it
    // unnamed.
    std::function<void(TfWispel&)> check;
};

TEST_F(SettingsFile, ValuesLoadWithTheirClampsAndMappings) {
    // The TypeClearOldMsg results fit a value cut to its low byte and then limited: 256 becomes 0
    // and gives Always, 258 becomes 2 and gives SentPart, while 7 and -1 lie outside the choices
    // and also give SentPart. A flag that is 2 or no number at all counts as on for Sound, and a
    // window state of 9 is neither minimized nor maximized.
    const LoadCase cases[] = {
        {"TypeClearOldMsg 7", "[Service]\r\nTypeClearOldMsg=7\r\n",
         [](TfWispel&) { EXPECT_EQ(Settings.TypeClearOldMsg, ClearType::SentPart); }},
        {"TypeClearOldMsg -1", "[Service]\r\nTypeClearOldMsg=-1\r\n",
         [](TfWispel&) { EXPECT_EQ(Settings.TypeClearOldMsg, ClearType::SentPart); }},
        {"TypeClearOldMsg 256", "[Service]\r\nTypeClearOldMsg=256\r\n",
         [](TfWispel&) { EXPECT_EQ(Settings.TypeClearOldMsg, ClearType::Always); }},
        {"TypeClearOldMsg 258", "[Service]\r\nTypeClearOldMsg=258\r\n",
         [](TfWispel&) { EXPECT_EQ(Settings.TypeClearOldMsg, ClearType::SentPart); }},
        {"Sound 2", "[Service]\r\nSound=2\r\n", [](TfWispel&) { EXPECT_TRUE(Settings.Sound); }},
        {"Sound no number", "[Service]\r\nSound=yes\r\n",
         [](TfWispel&) { EXPECT_TRUE(Settings.Sound); }},
        {"hex colour", "[Service]\r\nColorHistory=0x0000FF\r\n",
         [](TfWispel& f) {
             // 0x0000FF has just the low byte set, which is red.
             EXPECT_EQ(f.HistoryColor(), 0xFF);
             EXPECT_EQ(ui(f).lbFavorits->palette().color(QPalette::Base), QColor(255, 0, 0));
         }},
        {"ratio 600", "[StateOnDisplay]\r\nRelMain_Wispel=600\r\n",
         [](TfWispel& f) {
             EXPECT_FLOAT_EQ(f.RelMain, 0.6f);
             // 0.6 of the default width of 500.
             EXPECT_EQ(ui(f).pMain->width(), 300);
         }},
        {"window state 0", "[StateOnDisplay]\r\nWindowState=0\r\n",
         [](TfWispel& f) {
             EXPECT_TRUE(vcl::Application->Minimized());
             EXPECT_EQ(f.FormWindowState(), TWindowState::wsMinimized);
         }},
        {"window state 2", "[StateOnDisplay]\r\nWindowState=2\r\n",
         [](TfWispel& f) { EXPECT_TRUE(f.isMaximized()); }},
        {"window state 9", "[StateOnDisplay]\r\nWindowState=9\r\n",
         [](TfWispel& f) {
             EXPECT_FALSE(f.isMaximized());
             EXPECT_FALSE(vcl::Application->Minimized());
         }},
        {"history key with a blank", "[Service]\r\n VisibleHistory=0\r\n",
         [](TfWispel& f) {
             EXPECT_FALSE(Settings.VisibleHistory);
             // Called directly, so the grid's visibility is checked without waiting for the window
             // to be painted.
             f.FormPaint();
             EXPECT_TRUE(ui(f).sgHistory->isHidden());
         }},
        {"history key in lower case", "[service]\r\nvisiblehistory=0\r\n",
         [](TfWispel&) { EXPECT_FALSE(Settings.VisibleHistory); }},
        {"hot tracking off", "[Favorites]\r\nHotTrackFav=0\r\n[ReviewOfNet]\r\nHotTrack=0\r\n",
         [](TfWispel& f) {
             EXPECT_FALSE(f.FavoritesHotTrack());
             EXPECT_FALSE(f.TreeHotTrack());
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.ini);
        // The old window goes before the next one starts. The new file is already in place at that
        // point, so destroying a window must not save.
        form.reset();
        start();
        c.check(*form);
    }
}

TEST_F(SettingsFile, LastUsedSelectsTheRecipientAndNegativeIsTheFirst) {
    TfWispel& f = start(false);
    // The lists are filled by hand, since LastUsed is an index into them.
    ui(f).cbHost->addItems({"PC1", "PC2", "PC3"});
    ui(f).lbFavorits->addItems({"PC1", "PC2", "PC3"});
    // An index inside the list is taken as it is, a negative one selects the first entry, and 7 is
    // beyond the three entries and selects none.
    for (auto [stored, expected] : {std::pair{2, 2}, {-3, 0}, {7, -1}}) {
        SCOPED_TRACE(stored);
        writeIni("[Hosts]\r\nLastUsed=" + QByteArray::number(stored) + "\r\n");
        f.LoadSettings();
        EXPECT_EQ(ui(f).cbHost->currentIndex(), expected);
        EXPECT_EQ(ui(f).lbFavorits->currentRow(), expected);
    }
    // With nothing selected, -1 is saved, which the next load treats as the first entry.
    ui(f).cbHost->setCurrentIndex(-1);
    f.SaveSettings();
    EXPECT_EQ(iniValue("Hosts", "LastUsed"), "-1");
}

TEST_F(SettingsFile, OddButValidFormsLoadAndTheFileKeepsForeignLines) {
    writeIni("; my notes\r\n"
             "[ service ]\r\n"
             "  sound = 0  \r\n"
             "methodnetsend=5\r\n"
             "colortexthistory=$FF0000\r\n"
             "MyOwnKey=kept\r\n"
             "[statEonDisplay]\r\n"
             "left = -20\r\n"
             "RelMsg_Wispel=99999999999\r\n"
             "TimeRefresh=12\r\n"
             "[Elsewhere]\r\n"
             "x=1\r\n");
    TfWispel& f = start(false);
    EXPECT_FALSE(Settings.Sound);
    // The number is neither limited on loading nor on saving: 5 comes back as 5 below.
    EXPECT_EQ(Settings.MethodNetSend, 5);
    // A dollar sign marks a hexadecimal number here. Saving writes it in decimal, 16711680.
    EXPECT_EQ(f.HistoryFontColor(), 0xFF0000);
    EXPECT_EQ(Settings.Left, -20);
    EXPECT_FLOAT_EQ(f.RelMsg, 0.333f); // out of range: the default
    f.RequestExit();
    QByteArray ini = readIni();
    for (const char* kept : {"; my notes", "MyOwnKey=kept", "[Elsewhere]", "x=1"})
        EXPECT_TRUE(ini.contains(kept)) << kept;
    EXPECT_EQ(iniValue("Service", "MethodNetSend"), "5");
    EXPECT_EQ(iniValue("Service", "Sound"), "0");
    EXPECT_EQ(iniValue("Service", "ColorTextHistory"), "16711680");
    // Exactly one header in either spelling: the saved values went into the section already there
    // instead of a second one.
    EXPECT_EQ(ini.count("[Service]") + ini.count("[ service ]"), 1);
    // Counted in lower case, so a Sound line added beside the old sound line would be caught.
    EXPECT_EQ(ini.toLower().count("sound"), 1);
}

TEST_F(SettingsFile, RatiosAndWindowStateAreWrittenAsTheWindowHasThem) {
    TfWispel& f = start();
    // Both ratios are exact in binary and fall on a tie in thousandths: 62.5 is written as 62 and
    // 187.5 as 188, so ties go to the even number.
    f.RelMain = 0.0625f;
    f.RelFav = 0.1875f;
    f.SaveSettings();
    EXPECT_EQ(iniValue("StateOnDisplay", "RelMain_Wispel"), "62");
    EXPECT_EQ(iniValue("StateOnDisplay", "RelFav_Wispel"), "188");
    EXPECT_EQ(iniValue("StateOnDisplay", "WindowState"), "1");
    f.showMaximized();
    f.SaveSettings();
    EXPECT_EQ(iniValue("StateOnDisplay", "WindowState"), "2");
    EXPECT_EQ(iniValue("StateOnDisplay", "WidthMain"), QByteArray::number(ui(f).pMain->width()));
    // Two saves into the same file must leave a single HotTrack key, so a save replaces lines and
    // does not append them.
    EXPECT_EQ(keysOf(readIni(), "ReviewOfNet").count("HotTrack"), 1);
}

TEST_F(SettingsFile, AFailedWriteIsReportedAndTheCloseDoesNotComplete) {
    // Reading gives the defaults, writing fails.
    blockFile("Wispel.ini");
    // The returned text is checked in two parts: the start names the file, the end gives the
    // reason, here that a folder stands in its place.
    const QString error = closeWithFailedSave(start(), "Wispel.ini");
    EXPECT_TRUE(error.startsWith("Unable to write to " + path("Wispel.ini")))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith("Не удалось записать файл: на месте файла находится папка."))
        << error.toStdString();
}

TEST_F(SettingsFile, AFailedSaveHoldsOneTerminationButNotTheNextNorTheEndOfTheSession) {
    // A second termination request after the error was shown, a second one from inside the error
    // handler, and the end of the session, which has to finish without a box.
    enum class Then { SignalAfterTheBox, SignalWhileTheBoxIsOpen, SessionEnds };
    // Read-only, and without a scan that would outlive the window.
    writeIni("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n");
    // Reading still works, so the window starts normally and just the save fails.
    ASSERT_TRUE(QFile::setPermissions(path("Wispel.ini"), QFile::ReadOwner | QFile::ReadOther));
    for (Then then : {Then::SignalAfterTheBox, Then::SignalWhileTheBoxIsOpen, Then::SessionEnds}) {
        SCOPED_TRACE(int(then));
        // Removed in each round, so that finding it at the end proves that this round saved it.
        QFile::remove(path("wispel.hst"));
        TfWispel& f = start();
        QStringList boxes;
        // Takes the place of the error box. Calling Terminate from inside it imitates a request
        // that arrives while the box is open. It refers to locals of this round and is therefore
        // cleared again below.
        vcl::Application->OnException = [&](const std::exception& e) {
            boxes << e.what();
            if (then == Then::SignalWhileTheBoxIsOpen)
                f.Terminate();
        };
        bool closed = false;
        QObject::connect(&f, &TfWispel::Closed, &f, [&] { closed = true; });
        // Ended by GetCapturedStderr further down; a capture has to be ended before the next round
        // begins another.
        testing::internal::CaptureStderr();
        if (then == Then::SessionEnds) {
            f.EndSession();
        } else {
            f.Terminate();
            EXPECT_EQ(boxes.size(), 1);
            if (then == Then::SignalAfterTheBox) {
                EXPECT_FALSE(closed) << "the first request keeps the rule of the close";
                // The save fails again, but this second request closes the window, and the count
                // below shows that no second box appears.
                f.Terminate();
            }
        }
        // The closing may complete later through the event loop, so it is waited for rather than
        // checked at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
        const std::string told = testing::internal::GetCapturedStderr();
        vcl::Application->OnException = nullptr;
        EXPECT_EQ(boxes.size(), then == Then::SessionEnds ? 0 : 1);
        // The failure reaches stderr in all three cases, also at the end of the session, where no
        // box reports it.
        EXPECT_NE(told.find("Unable to write to " + path("Wispel.ini").toStdString()),
                  std::string::npos)
            << told;
        EXPECT_TRUE(QFile::exists(path("wispel.hst"))) << "the other files are saved";
    }
}
