// SPDX-License-Identifier: GPL-3.0-or-later
// One instance at a time, with real processes of the program: a second start
// hands over to the first and ends; a first that died leaves nothing behind
// that would stop the next start; a runtime folder the program cannot trust
// stops the start with a message.
#include "form_fixture.h"

#include "app/UPrevRun.h"
#include "vcl/RegisteredMessages.h"
#include "winapi/user32.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program copied into a folder of its own, so that folder is its
// program directory.
QString copyProgram(const QString& dir) {
    QString target = dir + "/wispel";
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(WISPEL_BINARY_DIR "/wispel"), target))
        return {};
    return target;
}

// A first instance starts the network side; it runs in a network namespace
// of its own so that nothing reaches the real network.
QStringList isolated(const QString& program) {
    for (QStringList how : {QStringList{"--net"}, QStringList{"-rn"}})
        if (QProcess::execute("unshare", how + QStringList{"true"}) == 0)
            return QStringList{"unshare"} + how + QStringList{program};
    return {};
}

class Instance : public FormFixture {
protected:
    QTemporaryDir runtime;
    QTemporaryDir appDir;

    void SetUp() override {
        // Mutexes and broadcasts of these processes only.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_RUNTIME_DIR", runtime.path());
        e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    }

    void launch(QProcess& p, const QStringList& command) {
        p.setProcessEnvironment(env());
        p.setProgram(command.first());
        p.setArguments(command.mid(1));
        p.start();
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // The first instance is up once it listens for the activation message.
    bool waitListening(qint64 pid) {
        QDir dir(runtime.path() + "/wispel");
        QString mark = QString::number(pid) + "-";
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            for (const QString& name : dir.entryList(QDir::System | QDir::Files))
                if (name.contains(mark))
                    return true;
            QTest::qWait(50);
        }
        return false;
    }

    // A second start: it must end by itself, at once and without files. It
    // is kept off the network too where it can be, should it fail to see
    // the first.
    void expectHandOver(const QString& program) {
        QProcess second;
        QElapsedTimer t;
        t.start();
        QStringList command = isolated(program);
        launch(second, command.isEmpty() ? QStringList{program} : command);
        ASSERT_TRUE(second.waitForFinished(5000));
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(QFileInfo(program).dir().filePath("Wispel.ini")));
    }
};

} // namespace

TEST_F(Instance, ASecondStartBringsTheMinimisedFirstBackAndEnds) {
    CheckPrevInstance(); // this test process is the running instance
    ASSERT_FALSE(PrevInstanceRunning);
    ActivationMessage = RegisterWindowMessageA(InstanceName);
    TfWispel& f = start();
    vcl::Application->Minimize();
    ASSERT_TRUE(f.isHidden());

    QString program = copyProgram(appDir.path());
    ASSERT_FALSE(program.isEmpty());
    expectHandOver(program);
    QTRY_VERIFY_WITH_TIMEOUT(!vcl::Application->Minimized(), 5000);
    EXPECT_FALSE(f.isHidden());

    // Already shown: the second start only ends.
    expectHandOver(program);
    QTest::qWait(100);
    EXPECT_FALSE(vcl::Application->Minimized());
    EXPECT_FALSE(f.isHidden());
}

TEST_F(Instance, AKilledFirstInstanceDoesNotStopTheNextStart) {
    QString program = copyProgram(appDir.path());
    ASSERT_FALSE(program.isEmpty());
    QStringList first = isolated(program);
    if (first.isEmpty())
        GTEST_SKIP() << "needs a network namespace (root or user namespaces) to keep the "
                        "first instance off the real network";
    vcl::TRegisteredMessageListener broadcasts(InstanceName);
    QSignalSpy heard(&broadcasts, &vcl::TRegisteredMessageListener::Received);

    QProcess a;
    launch(a, first);
    ASSERT_TRUE(waitListening(a.processId()));
    expectHandOver(program);
    QTRY_COMPARE_WITH_TIMEOUT(heard.count(), 1, 5000); // the second start broadcast

    ::kill(pid_t(a.processId()), SIGKILL);
    ASSERT_TRUE(a.waitForFinished(5000));

    QProcess c;
    launch(c, first);
    ASSERT_TRUE(waitListening(c.processId()));
    EXPECT_EQ(c.state(), QProcess::Running);
    // A termination request is a close that ends the program with its files saved.
    ::kill(pid_t(c.processId()), SIGTERM);
    ASSERT_TRUE(c.waitForFinished(10000));
    EXPECT_EQ(c.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(c.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(appDir.filePath("Wispel.ini")));
    EXPECT_EQ(heard.count(), 1);
}

namespace {

// One command on the test control socket at `path`; the reply line.
QByteArray control(const QString& path, const QByteArray& command) {
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(1000))
        return {};
    s.write(command + "\n");
    QElapsedTimer t;
    t.start();
    while (!s.canReadLine() && t.elapsed() < 5000)
        s.waitForReadyRead(100);
    return s.readLine();
}

} // namespace

// A runtime folder that another user made first (or a link in its place)
// is no sign of a running copy: the program says why it cannot start, in a
// box and on standard error, and ends with a failure.
TEST_F(Instance, APlantedRuntimeFolderIsSaidAndFails) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as a user of the test's choice";
    const uid_t user = 40000 + uid_t(getpid() % 20000), other = 65534;
    const std::string planted = "/tmp/wispel-" + std::to_string(user);
    struct Unplant {
        std::string path;
        uid_t user;
        ~Unplant() {
            std::filesystem::remove_all(path);
            // Qt's own runtime folder for a user without a name, if it made one.
            struct stat st {};
            if (::lstat("/tmp/runtime-", &st) == 0 && st.st_uid == user)
                std::filesystem::remove_all("/tmp/runtime-");
        }
    } unplant{planted, user};
    QString program = copyProgram(appDir.path());
    ASSERT_FALSE(program.isEmpty());
    ASSERT_EQ(::chmod(appDir.path().toLocal8Bit(), 0755), 0);
    // The control socket's folder is the user's own, closed to others.
    QTemporaryDir controlDir;
    ASSERT_EQ(::chown(controlDir.path().toLocal8Bit(), user, user), 0);
    const QString controlPath = controlDir.filePath("control");
    QTemporaryDir target; // where a planted link points: a folder of that user
    ASSERT_EQ(::chown(target.path().toLocal8Bit(), user, user), 0);

    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* says; // on standard error
    } cases[] = {
        {"a folder of another user open to all",
         [&] {
             ::mkdir(planted.c_str(), 0777);
             ::chmod(planted.c_str(), 0777);
             EXPECT_EQ(::chown(planted.c_str(), other, other), 0);
         },
         "belongs to another user"},
        {"a link to a folder of the user",
         [&] {
             EXPECT_EQ(::symlink(target.path().toLocal8Bit().constData(), planted.c_str()), 0);
             EXPECT_EQ(::lchown(planted.c_str(), other, other), 0);
         },
         "is not a folder"},
        {"the user's own folder open to all",
         [&] {
             ::mkdir(planted.c_str(), 0777);
             ::chmod(planted.c_str(), 0777);
             EXPECT_EQ(::chown(planted.c_str(), user, user), 0);
         },
         "has mode 0777"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(planted);
        c.plant();
        QProcess p;
        QProcessEnvironment e = env();
        e.remove("XDG_RUNTIME_DIR");
        e.insert("WISPEL_TEST_CONTROL", controlPath);
        p.setProcessEnvironment(e);
        p.start("setpriv", {"--reuid=" + QString::number(user), "--regid=" + QString::number(user),
                            "--clear-groups", program});
        ASSERT_TRUE(p.waitForStarted(5000)) << c.what;
        // The box is up: the program waits for the user rather than end unseen.
        QByteArray boxes;
        QElapsedTimer t;
        t.start();
        while (!boxes.contains("Wispel не может запуститься") && t.elapsed() < 10000) {
            QTest::qWait(100);
            boxes = control(controlPath, R"({"cmd":"boxes"})");
        }
        EXPECT_TRUE(boxes.contains("Wispel не может запуститься"))
            << c.what << ": " << boxes.toStdString();
        EXPECT_EQ(p.state(), QProcess::Running) << c.what;
        control(controlPath, R"({"cmd":"closebox"})");
        ASSERT_TRUE(p.waitForFinished(5000)) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), 1) << c.what;
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.says)))
            << c.what << ": " << err.toStdString();
        EXPECT_FALSE(QFile::exists(appDir.filePath("Wispel.ini"))) << c.what;
    }
}
