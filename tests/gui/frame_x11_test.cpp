// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a real X display: the window system shows the
// captions the program sets, a termination request ends the program with
// its files saved whatever box is open, and under a window manager every box
// and dialog stands over the window it answers.
#include "support/x_display.h"
#include "util/Version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

// The two caption properties are kept apart so that a test can tell when only one of them is
// right. A property the window lacks stays an empty string.
struct XWindow {
    std::string netName; // _NET_WM_NAME
    std::string name;    // WM_NAME
};

class X11Program : public testing::Test {
protected:
    QTemporaryDir dir;
    QProcess xvfb;
    QProcess wm;
    QProcess program;
    QString display;
    // The control socket, or -1 while none is open; TearDown closes it only when it is not
    // negative.
    int control = -1;

    void SetUp() override {
        // A skip leaves SetUp at once, but TearDown still runs, so it has to cope with processes
        // that were never started.
        for (const char* tool : {"Xvfb", "xwininfo", "xprop", "unshare"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        // Tries the namespace with a harmless command first: a missing right shows up as a skip
        // instead of a failed launch.
        if (QProcess::execute("unshare", {"--net", "true"}) != 0)
            GTEST_SKIP() << "needs a network namespace (root) to keep the program off the network";
        ASSERT_TRUE(startDisplay());
        // The program runs from a copy in the temporary directory, where expectTerminationEnds()
        // later looks for the saved files.
        ASSERT_TRUE(QFile::copy(QStringLiteral(WISPEL_BINARY_DIR "/wispel"), path("wispel")));
        // "run" becomes the runtime directory, which the XDG rules want open to its owner only,
        // and "ctl" holds the control socket.
        for (const char* sub : {"run", "ctl"}) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(sub));
            ::chmod(QFile::encodeName(path(sub)).constData(), 0700);
        }
    }

    void TearDown() override {
        if (control >= 0)
            ::close(control);
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            if (!wm.waitForFinished(5000))
                wm.kill();
        }
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000))
                xvfb.kill();
        }
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A display of our own: the first free number of a range, tried in turn.
    bool startDisplay() {
        display = testsupport::startOwnDisplay(xvfb, 140 + int(::getpid() % 40));
        return !display.isEmpty();
    }

    // A window manager on the display, as a desktop has: it stacks the
    // windows by their transient owners and their layers.
    bool startWindowManager() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("HOME", dir.path()); // no settings of the machine's user
        wm.setProcessEnvironment(env);
        wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm.setStandardOutputFile(QProcess::nullDevice());
        wm.start("icewm", {});
        if (!wm.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000 && wm.state() == QProcess::Running) {
            if (x11("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    void launch(const QStringList& extraEnv = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        // Forces the X11 platform even when the tests themselves run with another one.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("HOME", dir.path());
        env.insert("WISPEL_TEST_CONTROL", path("ctl/control"));
        // Splits at the first equals sign only, so A=b=c sets A to "b=c".
        for (const QString& kv : extraEnv)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        // unshare replaces itself with the program, so processId() is the program's own and a
        // signal reaches it. Sockets with a file path, for the display and for control, still work
        // from the new network namespace.
        program.start("unshare", {"--net", path("wispel")});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    QString x11(const QString& tool, const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start(tool, args);
        // A tool that fails or hangs yields little or no output, which windows() reads as no
        // window and waitWindow() simply tries again.
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The top-level windows of the display and their two caption properties.
    QList<XWindow> windows() const {
        QList<XWindow> list;
        // Matches only lines that begin with a window id, so the lines naming the root and parent
        // windows are passed over.
        static const QRegularExpression id("^\\s*(0x[0-9a-f]+) ",
                                           QRegularExpression::MultilineOption);
        static const QRegularExpression prop("^(_NET_WM_NAME|WM_NAME) = \"(.*)\"$",
                                             QRegularExpression::MultilineOption);
        // The loop has no step of its own: next() in the body moves it on.
        for (auto m = id.globalMatch(x11("xwininfo", {"-root", "-children"})); m.hasNext();) {
            XWindow w;
            const QString props =
                x11("xprop", {"-id", m.next().captured(1), "-notype", "_NET_WM_NAME", "WM_NAME"});
            for (auto p = prop.globalMatch(props); p.hasNext();) {
                auto pm = p.next();
                (pm.captured(1) == "WM_NAME" ? w.name : w.netName) = pm.captured(2).toStdString();
            }
            list.append(w);
        }
        return list;
    }

    // The managed windows from bottom to top, as the window manager stacks them.
    QStringList stacking() const {
        static const QRegularExpression id("0x[0-9a-f]+");
        QStringList ids;
        const QString list = x11("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
        for (auto m = id.globalMatch(list.section('#', 1)); m.hasNext();)
            ids.append(m.next().captured());
        return ids;
    }

    std::string captionOf(const QString& id) const {
        static const QRegularExpression name("^_NET_WM_NAME = \"(.*)\"$",
                                             QRegularExpression::MultilineOption);
        return name.match(x11("xprop", {"-id", id, "-notype", "_NET_WM_NAME"}))
            .captured(1)
            .toStdString();
    }

    QString transientFor(const QString& id) const {
        static const QRegularExpression owner("window id # (0x[0-9a-f]+)");
        return owner.match(x11("xprop", {"-id", id, "WM_TRANSIENT_FOR"})).captured(1);
    }

    // The managed window with this caption, once the window manager has it.
    QString managedWindow(const std::string& caption) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && program.state() == QProcess::Running) {
            for (const QString& id : stacking())
                if (captionOf(id) == caption)
                    return id;
            QTest::qWait(100);
        }
        return {};
    }

    bool waitGone(const QString& id) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000)
            if (!stacking().contains(id))
                return true;
            else
                QTest::qWait(100);
        return false;
    }

    // The window whose caption begins with `caption`, once it is there.
    std::optional<XWindow> waitWindow(const std::string& caption) {
        QElapsedTimer t;
        t.start();
        // Gives up at once when the program has ended rather than waiting out the 30 seconds. A
        // match in either property is enough, so a window with one wrong caption is still returned
        // and the test can name the wrong one.
        while (t.elapsed() < 30000 && program.state() == QProcess::Running) {
            for (const XWindow& w : windows())
                if (w.netName.starts_with(caption) || w.name.starts_with(caption))
                    return w;
            QTest::qWait(200);
        }
        return std::nullopt;
    }

    bool connectControl() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(path("ctl/control"));
        // Equal length is refused too, as the path needs a final zero byte; the zeroed address
        // supplies it after the copy.
        if (std::size_t(socketPath.size()) >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && program.state() == QProcess::Running) {
            // The program may not be listening yet, so the connection is retried. Each try takes a
            // new socket, since one whose connect failed cannot be relied on for another.
            control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return true;
            ::close(control);
            control = -1;
            QTest::qWait(100);
        }
        return false;
    }

    // Sends one command without waiting for its answer (a command that opens
    // a box answers when the box is closed).
    bool post(const QJsonObject& cmd) {
        // Compact JSON holds no line breaks, so the newline marks the end of the command.
        const QByteArray line = QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n';
        // Without MSG_NOSIGNAL a closed connection would end the test process with SIGPIPE; this
        // way it returns false, as does a partial send.
        return ::send(control, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) ==
               line.size();
    }

    // A command on a connection of its own, whose answer is awaited; a box
    // open from another connection does not hold it up.
    QJsonObject ask(const QJsonObject& cmd) {
        const int held = control;
        control = -1;
        QJsonObject reply;
        if (connectControl() && post(cmd)) {
            QByteArray line;
            char c;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000 && !line.endsWith('\n')) {
                const ssize_t n = ::recv(control, &c, 1, MSG_DONTWAIT);
                if (n == 1)
                    line.append(c);
                else if (n == 0)
                    break;
                else
                    QTest::qWait(10);
            }
            reply = QJsonDocument::fromJson(line).object();
        }
        if (control >= 0)
            ::close(control);
        control = held;
        return reply;
    }

    // One SIGTERM: the program ends by itself, normally, with its settings saved.
    void expectTerminationEnds() {
        // The file must be absent beforehand, or finding it afterwards would not show that the
        // termination saved it.
        ASSERT_FALSE(QFile::exists(path("Wispel.ini")));
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000)) << "the termination request was dropped";
        // A program killed by the signal itself would count as a crash exit here.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAll().toStdString();
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(QFile::exists(path("Wispel.ini")));
        EXPECT_TRUE(QFile::exists(path("wispel.hst")));
    }
};

} // namespace

TEST_F(X11Program, TheStartUpErrorBoxHasItsCaptionAndGivesWayToATermination) {
    launch({"WISPEL_NETAPI_MISSING=1"});
    std::optional<XWindow> box = waitWindow("Error");
    ASSERT_TRUE(box) << "no error box; output: " << program.readAll().toStdString();
    EXPECT_EQ(box->netName, "Error");
    EXPECT_EQ(box->name, "Error");
    expectTerminationEnds();
}

TEST_F(X11Program, TheWindowAndANoticeHaveTheirCaptionsAndANoticeGivesWayToATermination) {
    launch();
    std::optional<XWindow> main = waitWindow(version::Caption);
    ASSERT_TRUE(main) << "no main window; output: " << program.readAll().toStdString();
    EXPECT_EQ(main->netName, version::Caption);
    EXPECT_EQ(main->name, version::Caption);

    // A message to the whole network is refused with a notice.
    ASSERT_TRUE(connectControl());
    ASSERT_TRUE(post({{"cmd", "set"}, {"target", "cbHost"}, {"text", "*"}}));
    ASSERT_TRUE(post({{"cmd", "set"}, {"target", "mMsg"}, {"text", "всем"}}));
    // The commands travel in order on one stream, so recipient and text are sent ahead of the key
    // press that starts the sending.
    ASSERT_TRUE(post(
        {{"cmd", "key"}, {"target", "mMsg"}, {"key", "Return"}, {"mods", QJsonArray{"ctrl"}}}));
    std::optional<XWindow> notice = waitWindow(version::Title);
    ASSERT_TRUE(notice) << "no notice";
    EXPECT_EQ(notice->netName, version::Title);
    EXPECT_EQ(notice->name, version::Title);
    // The notice is still open at this point; the signal has to get past it.
    expectTerminationEnds();
}

TEST_F(X11Program, EveryBoxAndDialogStandsOverTheWindowItAnswersUnderAWindowManager) {
    if (QStandardPaths::findExecutable("icewm").isEmpty())
        GTEST_SKIP() << "icewm is missing (scripts/setup installs it)";
    ASSERT_TRUE(startWindowManager());
    launch(); // the main window stays on top by default
    ASSERT_FALSE(managedWindow(version::Caption).isEmpty())
        << "no main window; output: " << program.readAll().toStdString();

    auto key = [](const char* target, const char* key) {
        return QJsonObject{{"cmd", "key"}, {"target", target}, {"key", key}};
    };
    const QJsonObject closeBox{{"cmd", "closebox"}};
    // Opened in turn: each row's box over its owner. A modal box answers
    // its opening command only when it is closed, so that is only posted.
    struct Case {
        const char* what;
        std::vector<QJsonObject> prepare; // awaited
        QJsonObject open;                 // posted
        std::string caption, owner;
        QJsonObject close; // awaited; none leaves it open for the next rows
    };
    const std::string settings = "Настройки";
    const Case cases[] = {
        {"the settings", {}, key("sbTools", "Space"), settings, version::Caption, {}},
        {"the group-send question", {}, key("cbSendGroup", "Space"), "Warning", settings, closeBox},
        {"the colour dialog",
         {},
         {{"cmd", "click"}, {"target", "sGround"}},
         "Select Color",
         settings,
         key("cdHostCol", "Escape")},
        {"the group-send refusal",
         {key("sbCancel", "Space"),
          {{"cmd", "set"}, {"target", "cbHost"}, {"text", "*"}},
          {{"cmd", "set"}, {"target", "mMsg"}, {"text", "всем"}}},
         {{"cmd", "key"}, {"target", "mMsg"}, {"key", "Return"}, {"mods", QJsonArray{"ctrl"}}},
         version::Title,
         version::Caption,
         closeBox},
        {"the search box",
         {},
         key("sbSearch", "Space"),
         "Поиск в сетевом окружении",
         version::Caption,
         key("InputBox", "Escape")},
        {"the About box",
         {},
         key("sbAbout", "Space"),
         "О программе",
         version::Caption,
         key("fAbout", "Escape")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QJsonObject& step : c.prepare)
            ASSERT_TRUE(ask(step)["ok"].toBool()) << QJsonDocument(step).toJson().toStdString();
        ASSERT_TRUE(connectControl() && post(c.open));
        // Kept until the box is closed: the program takes few connections.
        const int opener = std::exchange(control, -1);
        const QString box = managedWindow(c.caption);
        ASSERT_FALSE(box.isEmpty()) << "no window \"" << c.caption << '"';
        const QString owner = managedWindow(c.owner);
        EXPECT_EQ(transientFor(box).toStdString(), owner.toStdString()) << "owner " << c.owner;
        // Stacked over its owner once the window manager has placed it.
        QElapsedTimer t;
        t.start();
        QStringList order = stacking();
        while (t.elapsed() < 5000 && order.indexOf(box) < order.indexOf(owner)) {
            QTest::qWait(100);
            order = stacking();
        }
        EXPECT_GT(order.indexOf(box), order.indexOf(owner))
            << "behind " << c.owner << "; stacking " << order.join(' ').toStdString();
        if (!c.close.isEmpty()) {
            ASSERT_TRUE(ask(c.close)["ok"].toBool());
            ASSERT_TRUE(waitGone(box)) << "still open";
        }
        ::close(opener);
    }
    expectTerminationEnds();
}
