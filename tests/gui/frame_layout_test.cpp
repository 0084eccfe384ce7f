// SPDX-License-Identifier: GPL-3.0-or-later
// The frame's panels follow the window through the stored ratios, and the
// window's bounds are remembered as the user leaves them.
#include "form_fixture.h"

#include "controls/OrvaneListBox.h"
#include "util/Version.h"

#include <QMouseEvent>

using Frame = FormFixture;

namespace {

// A real drag of a splitter by dy pixels.
void drag(QWidget* splitter, int dy) {
    QPoint inside(splitter->width() / 2, splitter->height() / 2);
    QPointF start = splitter->mapToGlobal(inside);
    QMouseEvent press(QEvent::MouseButtonPress, inside, start, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(splitter, &press);
    QPointF to = start + QPointF(0, dy);
    QMouseEvent move(QEvent::MouseMove, inside + QPoint(0, dy), to, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, inside + QPoint(0, dy), to, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &release);
}

} // namespace

TEST_F(Frame, ControlsCarryTheirNamesSizesAndPlaces) {
    // No scan at start: the gauge shows only while one runs.
    writeIni("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n");
    TfWispel& f = start();
    for (const char* name :
         {"pMain",     "Panel3",   "sgHistory",   "Splitter1",   "Panel5",   "Panel7",   "btnClear",
          "sbTools",   "sbNet",    "sbtHelp",     "sbAbout",     "Panel4",   "btnOk",    "Panel8",
          "Panel6",    "cbHost",   "cbLev",       "stCountChar", "mMsg",     "spNet",    "pNet",
          "pBtn2",     "sbMain",   "sbTreeUpdNW", "sbSearch",    "sbTools2", "sbtHelp2", "sbAbout2",
          "tvNetWork", "gNetView", "Splitter2",   "lbFavorits"})
        EXPECT_NE(f.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(f.windowTitle(), version::Caption);
    // The build makes the captions from project(); what the user reads is pinned here.
    EXPECT_STREQ(version::Caption, "Wispel v3.30");
    EXPECT_STREQ(version::Title, "Wispel 3.30");
    EXPECT_EQ(f.ilBolls.Count(), 10);

    // Messaging panel left, splitter, network panel filling the rest.
    EXPECT_EQ(ui(f).pMain->geometry().left(), 0);
    EXPECT_EQ(ui(f).spNet->geometry(), QRect(ui(f).pMain->width(), 0, 4, f.height()));
    EXPECT_EQ(ui(f).pNet->geometry().left(), ui(f).pMain->width() + 4);
    EXPECT_EQ(ui(f).pNet->geometry().right(), f.width() - 1);
    // Compose area at the bottom, the splitter right above it.
    EXPECT_EQ(ui(f).Panel5->geometry().bottom(), ui(f).pMain->height() - 1);
    EXPECT_EQ(ui(f).Splitter1->geometry().bottom() + 1, ui(f).Panel5->geometry().top());
    EXPECT_EQ(ui(f).Splitter1->height(), 4);
    EXPECT_EQ(ui(f).Panel3->height(), ui(f).Splitter1->geometry().top());
    EXPECT_EQ(ui(f).Panel7->width(), 26);
    EXPECT_EQ(ui(f).Panel4->height(), 31);
    EXPECT_EQ(ui(f).btnOk->geometry(), QRect(3, 3, ui(f).Panel4->width() - 6, 27));
    EXPECT_EQ(ui(f).btnOk->text(), "Отправить");
    EXPECT_EQ(ui(f).Panel6->height(), 23);
    for (QToolButton* b :
         {ui(f).btnClear, ui(f).sbTools, ui(f).sbNet, ui(f).sbtHelp, ui(f).sbAbout}) {
        EXPECT_EQ(b->size(), QSize(24, 24));
        EXPECT_TRUE(b->autoRaise());
    }
    EXPECT_TRUE(ui(f).sbNet->isCheckable());
    EXPECT_EQ(ui(f).btnClear->toolTip(), "Очистить историю");
    // Favourites at the bottom of the network panel, the splitter above.
    EXPECT_EQ(ui(f).lbFavorits->geometry().bottom(), ui(f).pNet->height() - 1);
    EXPECT_EQ(ui(f).Splitter2->geometry().bottom() + 1, ui(f).lbFavorits->geometry().top());
    EXPECT_TRUE(ui(f).gNetView->isHidden());
    EXPECT_TRUE(ui(f).sbTools2->isHidden());
}

TEST_F(Frame, DraggingTheSplitterSetsTheRatioThatLaterSizesFollow) {
    TfWispel& f = start();
    f.SetWindowBounds(QRect(50, 50, 500, 500));
    ASSERT_EQ(f.WindowBounds().height(), 500);
    EXPECT_EQ(ui(f).Panel5->height(), 170); // 500 x 0.333 is below the minimum

    drag(ui(f).Splitter1, -(200 - ui(f).Panel5->height())); // up: the compose area grows to 200
    EXPECT_EQ(ui(f).Panel5->height(), 200);
    EXPECT_FLOAT_EQ(f.RelMsg, 0.4f);
    EXPECT_EQ(ui(f).Splitter1->geometry().top(), ui(f).Panel3->height());

    f.SetWindowBounds(QRect(50, 50, 500, 600));
    EXPECT_EQ(ui(f).Panel5->height(), 240);
    f.SaveSettings();
    EXPECT_EQ(iniValue("StateOnDisplay", "RelMsg_Wispel"), "400");
}

TEST_F(Frame, RatiosApplyOnlyWithinTheControlsMinimums) {
    TfWispel& f = start();
    f.RelMsg = 0.1f; // 40 of 400: below the compose area's minimum
    f.RelMain = 0.5f;
    f.RelFav = 0.25f;
    f.ApplyLayoutRatios();
    EXPECT_EQ(ui(f).Panel5->height(), 170);
    EXPECT_EQ(ui(f).pMain->width(), 250);
    EXPECT_EQ(ui(f).lbFavorits->height(), 100);
    f.RelMain = 0.1f;
    f.ApplyLayoutRatios();
    EXPECT_EQ(ui(f).pMain->width(), 249);
    EXPECT_EQ(ui(f).pNet->minimumWidth(), 0); // both panels shown
    Settings.VisibleMain = false;
    f.ApplyLayoutRatios();
    EXPECT_EQ(ui(f).pNet->minimumWidth(), 144);
}

TEST_F(Frame, TheSmallestWindowKeepsEveryControlUsable) {
    // Dragged as small as it goes, with ratios that would give one part all
    // the room: no panel shrinks to a sliver.
    writeIni("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n");
    TfWispel& f = start();
    struct Case {
        const char* panels;
        bool main, net;
    };
    for (const Case& c : {Case{"both", true, true}, Case{"messaging alone", true, false},
                          Case{"network alone", false, true}}) {
        if (ui(f).sbNet->isChecked() != c.net)
            ui(f).sbNet->click();
        if (ui(f).sbMain->isChecked() != c.main)
            ui(f).sbMain->click();
        for (float ratio : {0.02f, 0.98f}) {
            SCOPED_TRACE(std::string(c.panels) + ", ratios " + std::to_string(ratio));
            f.RelMsg = f.RelFav = f.RelMain = ratio;
            f.resize(300, 250);
            f.resize(100, 100);
            QApplication::processEvents();
            EXPECT_EQ(f.size(), f.minimumSize());
            if (c.main) {
                EXPECT_GE(ui(f).pMain->width(), 249);
                EXPECT_GE(ui(f).sgHistory->height(), 48) << "three rows of the history";
                EXPECT_GE(ui(f).mMsg->height(), 40);
                EXPECT_GE(ui(f).cbHost->width(), 80);
                EXPECT_GE(ui(f).btnOk->width(), 200);
            }
            if (c.net || !c.main) {
                EXPECT_GE(ui(f).pNet->width(), 144);
                EXPECT_EQ(ui(f).pNet->geometry().right(), f.width() - 1);
                EXPECT_GE(ui(f).tvNetWork->height(), 48) << "three nodes of the tree";
                EXPECT_GE(ui(f).lbFavorits->height(), 36) << "two favourites";
                EXPECT_EQ(ui(f).lbFavorits->geometry().bottom(), ui(f).pNet->height() - 1);
            }
        }
    }
}

TEST_F(Frame, BoundsAreRecordedOnlyInTheNormalStateAndPositionsOnlyWhenPositive) {
    TfWispel& f = start();
    f.SetWindowBounds(QRect(120, 80, 520, 410));
    EXPECT_EQ(QRect(Settings.Left, Settings.Top, Settings.Width, Settings.Heigth),
              QRect(120, 80, 520, 410));

    f.move(-10, 90); // a move off the left edge keeps the last positive left
    EXPECT_EQ(Settings.Left, 120);
    EXPECT_EQ(Settings.Top, 90);
    f.resize(f.width() + 10, f.height()); // a resize there records it
    EXPECT_EQ(Settings.Left, -10);
    EXPECT_EQ(Settings.Width, 530);

    f.SetWindowBounds(QRect(60, 70, 480, 390));
    f.showMaximized();
    QTest::qWait(20);
    ASSERT_TRUE(f.isMaximized());
    EXPECT_EQ(QRect(Settings.Left, Settings.Top, Settings.Width, Settings.Heigth),
              QRect(60, 70, 480, 390));

    // Closed while maximised: it starts maximised with the normal bounds behind.
    TfWispel& again = restart();
    EXPECT_TRUE(again.isMaximized());
    QMargins frame = again.windowHandle()->frameMargins();
    EXPECT_EQ(again.normalGeometry().size() +
                  QSize(frame.left() + frame.right(), frame.top() + frame.bottom()),
              QSize(480, 390));
    EXPECT_EQ(QRect(Settings.Left, Settings.Top, Settings.Width, Settings.Heigth),
              QRect(60, 70, 480, 390));
    again.SaveSettings();
    EXPECT_EQ(iniValue("StateOnDisplay", "Width"), "480");
    EXPECT_EQ(iniValue("StateOnDisplay", "WindowState"), "2");
}

TEST_F(Frame, GeometrySurvivesARestart) {
    TfWispel& f = start();
    f.SetWindowBounds(QRect(33, 44, 555, 444));
    drag(ui(f).Splitter1, -30);
    int compose = ui(f).Panel5->height();
    TfWispel& again = restart();
    EXPECT_EQ(again.WindowBounds(), QRect(33, 44, 555, 444));
    EXPECT_EQ(ui(again).Panel5->height(), compose);
}

TEST_F(Frame, TopmostFollowsTheSettingWithoutMovingTheWindow) {
    TfWispel& f = start();
    f.SetWindowBounds(QRect(70, 60, 500, 400));
    for (bool on : {true, false, true}) {
        Settings.AlwOnTop = on;
        f.ApplyTopmost();
        EXPECT_EQ(bool(f.windowFlags() & Qt::WindowStaysOnTopHint), on);
        EXPECT_EQ(bool(f.windowHandle()->flags() & Qt::WindowStaysOnTopHint), on);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.WindowBounds(), QRect(70, 60, 500, 400));
    }
}

TEST_F(Frame, RedrawLockStopsAndResumesPainting) {
    TfWispel& f = start();
    for (QWidget* w : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(ui(f).cbHost)}) {
        QWidget* target = w ? w : &f; // none means the main window
        f.LockRedraw(w);
        EXPECT_FALSE(target->updatesEnabled());
        f.UnlockRedraw(w);
        EXPECT_TRUE(target->updatesEnabled());
    }
}

TEST_F(Frame, APictureIsDrawnAtTheSizeAskedOnceForEveryButtonThatShowsIt) {
    TfWispel& f = start();
    const QSize shown = ui(f).sbTools->iconSize();
    const QPixmap first = ui(f).sbTools->icon().pixmap(shown);
    EXPECT_EQ(first.size(), shown);
    EXPECT_GT(countPixels(first.toImage(), [](const QColor& c) { return c.alpha() > 0; }),
              shown.width() * shown.height() / 4);
    // The twin on the network panel and a second start show the same drawing.
    EXPECT_EQ(ui(f).sbTools2->icon().pixmap(shown).cacheKey(), first.cacheKey());
    TfWispel& g = restart();
    EXPECT_EQ(ui(g).sbTools->icon().pixmap(shown).cacheKey(), first.cacheKey());
    // A size nobody asked for before is drawn for itself, not scaled from another.
    const QPixmap odd = ui(g).sbTools->icon().pixmap(QSize(21, 21));
    EXPECT_EQ(odd.size(), QSize(21, 21));
    EXPECT_EQ(ui(g).sbTools->icon().pixmap(QSize(21, 21)).cacheKey(), odd.cacheKey());
}
