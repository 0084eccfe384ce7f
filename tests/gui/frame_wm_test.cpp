// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under a real window manager (icewm on a display of the
// test's own): the frame the manager puts around the window does not move or
// grow it from one start to the next.
#include "support/x_display.h"
#include "util/Version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class WindowManager : public testing::Test {
protected:
    QTemporaryDir dir;
    QProcess xvfb, wm, program;
    QString display;

    void SetUp() override {
        for (const char* tool : {"Xvfb", "icewm", "xwininfo", "xprop", "unshare"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        if (QProcess::execute("unshare", {"--net", "true"}) != 0)
            GTEST_SKIP() << "needs a network namespace (root) to keep the program off the network";
        ASSERT_TRUE(startDisplay());
        ASSERT_TRUE(startWindowManager());
        ASSERT_TRUE(QFile::copy(QStringLiteral(WISPEL_BINARY_DIR "/wispel"), path("wispel")));
        ASSERT_TRUE(QDir(dir.path()).mkdir("run"));
        ::chmod(QFile::encodeName(path("run")).constData(), 0700);
    }

    void TearDown() override {
        for (QProcess* p : {&program, &wm, &xvfb})
            stop(*p);
    }

    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        env.insert("HOME", dir.path());
        env.insert("XDG_RUNTIME_DIR", path("run"));
        return env;
    }

    QString x11(const QString& tool, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(tool, args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // A display of our own: the first free number of a range, tried in turn.
    bool startDisplay() {
        display = testsupport::startOwnDisplay(xvfb, 180 + int(::getpid() % 40));
        return !display.isEmpty();
    }

    // icewm with its defaults (the test's own home), once it manages the screen.
    bool startWindowManager() {
        wm.setProcessEnvironment(environment());
        wm.setProcessChannelMode(QProcess::ForwardedChannels);
        wm.start("icewm", {});
        if (!wm.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && wm.state() == QProcess::Running) {
            if (x11("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    void launch() {
        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start("unshare", {"--net", path("wispel")});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // The main window, once the manager has framed it and it stays put.
    std::optional<QString> settledWindow() {
        static const QRegularExpression id("^\\s*(0x[0-9a-f]+) \"" +
                                               QRegularExpression::escape(version::Caption) + "\"",
                                           QRegularExpression::MultilineOption);
        QElapsedTimer t;
        t.start();
        std::optional<QRect> last;
        int same = 0;
        while (t.elapsed() < 30000 && program.state() == QProcess::Running) {
            const auto m = id.match(x11("xwininfo", {"-root", "-tree"}));
            if (m.hasMatch()) {
                const std::optional<QRect> now = frameOf(m.captured(1));
                same = now && now == last ? same + 1 : 0;
                last = now;
                if (same >= 5)
                    return m.captured(1);
            }
            QTest::qWait(100);
        }
        return std::nullopt;
    }

    // The window's frame on the screen (the manager's frame around it);
    // none while it is not shown.
    std::optional<QRect> frameOf(const QString& window) const {
        // The manager's frame is the window's ancestor just below the root.
        static const QRegularExpression parentLine(
            "Parent window id: (0x[0-9a-f]+)( \\(the root)?");
        QString frame = window;
        for (int depth = 0; depth < 10; ++depth) {
            const auto m = parentLine.match(x11("xwininfo", {"-tree", "-id", frame}));
            if (!m.hasMatch())
                return std::nullopt;
            if (!m.captured(2).isEmpty())
                break;
            frame = m.captured(1);
        }
        if (!x11("xwininfo", {"-id", window}).contains("IsViewable"))
            return std::nullopt;
        const QString info = x11("xwininfo", {"-id", frame});
        auto number = [&info](const char* label) -> std::optional<int> {
            const QRegularExpression re(QString("%1:\\s+(-?\\d+)").arg(label));
            const auto m = re.match(info);
            return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
        };
        const auto left = number("Absolute upper-left X"), top = number("Absolute upper-left Y"),
                   width = number("Width"), height = number("Height");
        if (!left || !top || !width || !height)
            return std::nullopt;
        return QRect(*left, *top, *width, *height);
    }

    // One SIGTERM: the program ends by itself with its settings saved.
    void terminate() {
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000));
        ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(program.exitCode(), 0);
    }

    QRect storedBounds() const {
        QFile f(path("Wispel.ini"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromLatin1(f.readAll());
        auto value = [&text](const char* key) {
            const QRegularExpression re(QString("^%1=(-?\\d+)").arg(key),
                                        QRegularExpression::MultilineOption);
            return re.match(text).captured(1).toInt();
        };
        return QRect(value("Left"), value("Top"), value("Width"), value("Heigth"));
    }
};

} // namespace

TEST_F(WindowManager, StartsAndClosesLeaveThePlaceAndSizeAsTheyWere) {
    enum class Way {
        Terminated,      // SIGTERM, as at the end of the session
        CloseButtonThen, // the frame's close button (to the tray), then SIGTERM
        ManagerLater,    // the manager starts after the window is shown
        MovedFirst,      // the user moves the window, then SIGTERM
    };
    for (Way way : {Way::Terminated, Way::CloseButtonThen, Way::ManagerLater, Way::MovedFirst}) {
        QRect bounds(120, 90, 560, 430);
        SCOPED_TRACE("way " + std::to_string(int(way)));
        QFile ini(path("Wispel.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[StateOnDisplay]\r\nLeft=120\r\nTop=90\r\nWidth=560\r\nHeigth=430\r\n"
                  "[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n");
        ini.close();
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("start " + std::to_string(run));
            if (way == Way::ManagerLater) {
                stop(wm);
                launch();
                QTest::qWait(1500);
                ASSERT_TRUE(startWindowManager());
            } else {
                launch();
            }
            const std::optional<QString> window = settledWindow();
            ASSERT_TRUE(window) << "the window was never framed";
            // The stored size is the outer one, frame and caption included.
            EXPECT_EQ(frameOf(*window), bounds);
            if (way == Way::MovedFirst && run == 1) {
                bounds.moveTo(200, 150);
                x11("icesh", {"-window", *window, "move", "200", "150"});
                EXPECT_TRUE(QTest::qWaitFor([&] { return frameOf(*window) == bounds; }, 10000));
            }
            if (way == Way::CloseButtonThen) {
                x11("icesh", {"-window", *window, "close"});
                EXPECT_TRUE(QTest::qWaitFor([&] { return !frameOf(*window); }, 10000))
                    << "the close button hides the window in the tray";
            }
            terminate();
            EXPECT_EQ(storedBounds(), bounds);
        }
    }
}
