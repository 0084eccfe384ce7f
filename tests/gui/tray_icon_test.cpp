// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/TrayIcon.h"

#include "util/Version.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <set>

namespace {

// Drives vcl::TRxTrayIcon through its animation, its waiting for a notification area and its
// clicks. Animation is stepped by hand in one test and by the real timer in another; the
// notification area is replaced by a probe that reads a local variable, and clicks are signals
// emitted on the inner QSystemTrayIcon. Icons are told apart by cacheKey, which copies of one
// QIcon share, so the solid icons made here need only be separate objects.
QIcon solid(Qt::GlobalColor color) {
    QPixmap p(16, 16);
    p.fill(color);
    return QIcon(p);
}

TEST(TrayIcon, AnimationShowsTheIconsInTurn) {
    vcl::TRxTrayIcon tray;
    QIcon still = solid(Qt::blue), first = solid(Qt::red), second = solid(Qt::green);
    tray.SetIcon(still);
    tray.SetIcons({first, second});
    EXPECT_EQ(tray.Interval, 300);
    // Giving the animation its icons does not start it; the still icon stays.
    EXPECT_EQ(tray.Icon().cacheKey(), still.cacheKey());

    // The steps run in order on one tray, each from the state the last one left. An index of -1
    // stands for the still icon.
    struct Step {
        const char* what;
        std::function<void()> act;
        int index;
        qint64 shown;
    } steps[] = {
        {"still", [] {}, -1, still.cacheKey()},
        {"step while off changes nothing", [&] { tray.StepAnimation(); }, -1, still.cacheKey()},
        {"on", [&] { tray.SetAnimated(true); }, 0, first.cacheKey()},
        {"step", [&] { tray.StepAnimation(); }, 1, second.cacheKey()},
        {"wraps", [&] { tray.StepAnimation(); }, 0, first.cacheKey()},
        {"off", [&] { tray.SetAnimated(false); }, -1, still.cacheKey()},
        {"on again from the first", [&] { tray.SetAnimated(true); }, 0, first.cacheKey()},
        {"fewer icons", [&] { tray.SetIcons({second}); }, 0, second.cacheKey()},
        {"one icon stays", [&] { tray.StepAnimation(); }, 0, second.cacheKey()},
        {"no icons: the still one", [&] { tray.SetIcons({}); }, -1, still.cacheKey()},
    };
    // No events are processed in this loop, so the tray's own timer cannot add steps between those
    // of the table.
    for (Step& s : steps) {
        s.act();
        EXPECT_EQ(tray.AnimationIndex(), s.index) << s.what;
        EXPECT_EQ(tray.CurrentIcon().cacheKey(), s.shown) << s.what;
    }
    // Taking the icons away showed the still one but did not switch the animation off.
    EXPECT_TRUE(tray.Animated());
}

TEST(TrayIcon, TimerStepsAtTheInterval) {
    vcl::TRxTrayIcon tray;
    tray.SetIcons({solid(Qt::red), solid(Qt::green)});
    tray.Interval = 20;
    tray.SetAnimated(true);
    // Collects the distinct positions seen, so the loop can stop as soon as both icons have had a
    // turn; 3 seconds bound it on a slow machine.
    std::set<int> seen;
    QElapsedTimer t;
    t.start();
    while (seen.size() < 2 && t.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        seen.insert(tray.AnimationIndex());
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1}));
    tray.SetAnimated(false);
    t.restart();
    // 60 ms is three intervals of 20, enough for a timer that was still going to show itself.
    while (t.elapsed() < 60)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(tray.AnimationIndex(), -1);
}

TEST(TrayIcon, LaterNotificationAreaIsUsed) {
    vcl::TRxTrayIcon tray;
    tray.SetIcon(solid(Qt::blue));
    // The probe captures this by reference: a change here is what the tray finds at its next
    // check.
    bool present = false;
    tray.SetAvailabilityProbe([&] { return present; });
    QSignalSpy changes(&tray, &vcl::TRxTrayIcon::AvailabilityChanged);
    // With no area yet, Show only leaves the wish to be visible; Visible tells whether the icon is
    // really up.
    tray.Show();
    EXPECT_FALSE(tray.Available());
    EXPECT_FALSE(tray.Visible());

    present = true;
    tray.CheckAvailability();
    EXPECT_TRUE(tray.Available());
    // The earlier Show is enough, no second call is needed once the area appears.
    EXPECT_TRUE(tray.Visible());
    tray.CheckAvailability(); // no change, no signal
    present = false;
    tray.CheckAvailability();
    EXPECT_FALSE(tray.Visible());
    // Three checks so far but two signals: true when the area came, false when it went, nothing
    // for the repeated check.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes[0][0].toBool());
    EXPECT_FALSE(changes[1][0].toBool());

    // The area is back, but Hide has withdrawn the wish, so the check must not bring the icon up.
    present = true;
    tray.Hide();
    tray.CheckAvailability();
    EXPECT_FALSE(tray.Visible()); // hidden stays hidden
}

TEST(TrayIcon, ClicksAndMenu) {
    vcl::TRxTrayIcon tray;
    QMenu menu;
    tray.SetPopupMenu(&menu);
    tray.SetHint(version::Caption);
    // The inner icon is a child object of the tray, which is how the test gets at it.
    auto* sys = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->contextMenu(), &menu);
    EXPECT_EQ(sys->toolTip(), QString(version::Caption));
    EXPECT_EQ(tray.Hint(), QString(version::Caption));

    QSignalSpy clicks(&tray, &vcl::TRxTrayIcon::Click);
    QSignalSpy popups(&tray, &vcl::TRxTrayIcon::PopupRequested);
    // Two Triggers make the two clicks and the single Context makes the one popup request; the
    // DoubleClick must add to neither.
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context,
                        QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Trigger})
        emit sys->activated(reason);
    EXPECT_EQ(clicks.size(), 2);
    EXPECT_EQ(popups.size(), 1);
}

} // namespace
