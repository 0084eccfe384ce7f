// SPDX-License-Identifier: GPL-3.0-or-later
// What closing, minimising and restoring do, with and without a tray.
#include "form_fixture.h"

#include "app/UPrevRun.h"

using Close = FormFixture;

TEST_F(Close, WithMinimizeXTheCloseButtonMinimisesAndStillSaves) {
    for (bool withTray : {true, false}) {
        SCOPED_TRACE(withTray ? "tray" : "no tray");
        QFile::remove(path("Wispel.ini"));
        tray = withTray;
        form.reset();
        TfWispel& f = start();
        bool closed = false;
        QObject::connect(&f, &TfWispel::Closed, [&] { closed = true; });
        EXPECT_FALSE(f.close());
        EXPECT_FALSE(closed);
        EXPECT_TRUE(vcl::Application->Minimized());
        EXPECT_TRUE(f.isMinimized());
        // Hidden in the tray, or left on the taskbar when there is none.
        EXPECT_EQ(f.isHidden(), withTray);
        EXPECT_TRUE(QFile::exists(path("Wispel.ini")));

        f.TrayIconClick();
        EXPECT_FALSE(vcl::Application->Minimized());
        EXPECT_FALSE(f.isHidden());
        EXPECT_FALSE(f.isMinimized());
    }
}

TEST_F(Close, ExitAndAClosedMinimizeXEndTheProgram) {
    writeIni("[Service]\r\nMinimizeX=0\r\n");
    TfWispel& f = start();
    bool closed = false;
    QObject::connect(&f, &TfWispel::Closed, [&] { closed = true; });
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(vcl::MainWindowGone());
    EXPECT_EQ(iniValue("Service", "MinimizeX"), "0");

    form.reset();
    writeIni("");
    TfWispel& g = start();
    closed = false;
    QObject::connect(&g, &TfWispel::Closed, [&] { closed = true; });
    g.PopupMenu1Popup(ui(g).TrayIcon);
    ui(g).nExit->trigger(); // "Выход" from the tray menu
    EXPECT_TRUE(closed);
    EXPECT_TRUE(g.ExitRequested);
    EXPECT_EQ(iniValue("Service", "MinimizeX"), "1");
}

TEST_F(Close, ATrayThatComesOrGoesIsFollowed) {
    tray = false;
    TfWispel& f = start();
    vcl::Application->Minimize();
    EXPECT_FALSE(f.isHidden()); // the taskbar button is the only way back
    vcl::Application->Restore();

    setTray(true);
    vcl::Application->Minimize();
    EXPECT_TRUE(f.isHidden());

    setTray(false); // the tray went away: the window must stay reachable
    EXPECT_FALSE(f.isHidden());
    EXPECT_TRUE(f.isMinimized());
}

TEST_F(Close, TheActivationMessageRestoresOnlyAMinimisedWindow) {
    TfWispel& f = start();
    ActivationMessage = 0xC123;
    bool handled = false;
    ui(f).TrayIcon->SetAnimated(true);
    vcl::Application->Minimize();
    EXPECT_FALSE(ui(f).TrayIcon->Animated());
    ui(f).TrayIcon->SetAnimated(true);
    f.AppMessage({0xC124, 0, 0}, handled);
    EXPECT_TRUE(vcl::Application->Minimized());
    f.AppMessage({ActivationMessage, 0, 0}, handled);
    EXPECT_FALSE(vcl::Application->Minimized());
    EXPECT_FALSE(f.isHidden());
    EXPECT_FALSE(ui(f).TrayIcon->Animated());
    f.AppMessage({ActivationMessage, 0, 0}, handled); // a second delivery changes nothing
    EXPECT_FALSE(vcl::Application->Minimized());
    EXPECT_FALSE(handled);
}

TEST_F(Close, StartingMinimisedKeepsTheWindowInTheTray) {
    writeIni("[Service]\r\nMinimizeStart=1\r\n");
    TfWispel& f = start();
    EXPECT_TRUE(vcl::Application->Minimized());
    EXPECT_TRUE(f.isHidden());
    // Minimising is the application's, not the form's: it is stored as normal.
    f.SaveSettings();
    EXPECT_EQ(iniValue("StateOnDisplay", "WindowState"), "1");
}
