// SPDX-License-Identifier: GPL-3.0-or-later
// The test control socket of a real copy of the program: a socket a copy
// that died left under its name is replaced, any other file there is left
// exactly as it is and the control stays closed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound at path and closed again, as a copy that died leaves it.
bool leaveStaleSocket(const QString& path) {
    // encodeName gives the bytes the file system knows the path by, which is the form sun_path
    // takes.
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address was zeroed when it was declared, so a path shorter than sun_path ends in a nul
    // without one being copied.
    std::memcpy(a.sun_path, p.constData(), std::size_t(p.size()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind alone makes the file. listen is not called, so a connect to this name is refused, just
    // as with a socket whose owner is gone.
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Closing the descriptor does not remove the name from the folder; that leftover name is the
    // state this helper is for.
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Sends one ping line and looks for an ok in the answer. Nobody listening, no such file, silence
// and a different answer all give false, so the caller can simply try again.
bool answersPing(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, p.constData(), std::size_t(p.size()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // A peer that accepts but does not reply would block the read forever; after five seconds the
    // read fails instead and the ping counts as unanswered.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char reply[256] = {};
    // The chain stops at the first step that fails. 15 is the length of the line with its newline,
    // so a short write counts as a failure. One byte of the zeroed buffer is held back from the
    // read, which keeps reply terminated for std::string.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::write(fd, "{\"cmd\":\"ping\"}\n", 15) == 15 &&
                    ::read(fd, reply, sizeof reply - 1) > 0 &&
                    std::string(reply).find("\"ok\":true") != std::string::npos;
    ::close(fd);
    return ok;
}

// Each case puts something at the control path, starts the program on it, waits for a ping answer
// or a refusal, ends the program and looks at the path again.
TEST(TestControlSocket, OnlyAStaleSocketIsReplacedAndAnyOtherFileIsKept) {
    // A trial run of unshare: any result but 0, a missing command included, skips the test.
    if (QProcess::execute("unshare", {"--net", "true"}) != 0)
        GTEST_SKIP() << "needs a network namespace (root) to keep the program off the network";
    enum class Before { Nothing, StaleSocket, RegularFile, SymlinkToAFile, Folder };
    struct Case {
        const char* name;
        Before before;
        // Whether the program is expected to take the name and answer on it.
        bool opens;
    } cases[] = {
        {"no file", Before::Nothing, true},
        {"a socket a copy left", Before::StaleSocket, true},
        {"a regular file", Before::RegularFile, false},
        {"a link to a file elsewhere", Before::SymlinkToAFile, false},
        {"a folder", Before::Folder, false},
    };
    const QByteArray kept = "somebody's file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and removed at the end of it, so nothing a case leaves can reach
        // the next.
        QTemporaryDir dir;
        for (const char* sub : {"app", "run", "ctl", "home"})
            ASSERT_TRUE(QDir(dir.path()).mkdir(sub));
        // A runtime folder has to be open to its owner alone, whatever the umask made of mkdir;
        // the control's folder gets the same mode.
        for (const char* sub : {"run", "ctl"})
            ::chmod(QFile::encodeName(dir.filePath(sub)).constData(), 0700);
        const QString control = dir.filePath("ctl/control");
        const QString elsewhere = dir.filePath("home/notes.txt");
        // The file compared at the end: the control path itself for a regular file, but the link's
        // target or the file within the folder in the other refused cases.
        QString content = control; // the bytes that must stay
        auto put = [&](const QString& path) {
            // The file closes, and so is flushed, when the lambda returns; the bytes are on disk
            // before the program starts.
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(kept) == kept.size();
        };
        switch (c.before) {
        case Before::Nothing:
            break;
        case Before::StaleSocket:
            ASSERT_TRUE(leaveStaleSocket(control));
            break;
        case Before::RegularFile:
            ASSERT_TRUE(put(control));
            break;
        case Before::SymlinkToAFile:
            ASSERT_TRUE(put(elsewhere));
            // The second argument is the new name: control becomes the link and points at the
            // notes file.
            ASSERT_TRUE(QFile::link(elsewhere, control));
            content = elsewhere;
            break;
        case Before::Folder:
            ASSERT_TRUE(QDir().mkdir(control));
            content = control + "/inside";
            ASSERT_TRUE(put(content));
            break;
        }
        // lstat looks at the link and not at its target. With no file there the call fails and the
        // struct stays zeroed, which does no harm as the kind is compared only in the refused
        // cases.
        struct stat before {};
        ::lstat(QFile::encodeName(control).constData(), &before);
        const mode_t kindBefore = before.st_mode & S_IFMT;
        const QString program = dir.filePath("app/wispel");
        ASSERT_TRUE(QFile::copy(QStringLiteral(WISPEL_BINARY_DIR "/wispel"), program));

        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("WISPEL_TEST_CONTROL", control);
        env.insert("WISPEL_NBT_NAME_PORT", "40137");
        env.insert("WISPEL_NBT_DGRAM_PORT", "40138");
        env.insert("WISPEL_NBT_SESSION_PORT", "40139");
        copy.setProcessEnvironment(env);
        // The new namespace has no network but its own loopback. unshare replaces itself with the
        // program, so the state and signals of this QProcess are those of the program.
        copy.start("unshare", {"--net", program});
        ASSERT_TRUE(copy.waitForStarted(5000));

        // Opened: it answers. Refused: it says so on stderr and runs on.
        QElapsedTimer t;
        t.start();
        QByteArray err;
        bool answered = false;
        // Ends at the awaited sign, when the program ends, or after 30 seconds, whichever is
        // first.
        while (t.elapsed() < 30000 && copy.state() == QProcess::Running) {
            err += copy.readAllStandardError();
            // A ping sent before the program listens just fails and is repeated in the next round.
            if (c.opens && (answered = answersPing(control)))
                break;
            if (!c.opens && err.contains("test control"))
                break;
            // qWait runs the event loop, which is what brings in the program's stderr and a change
            // of its state; a plain sleep would leave both as they were.
            QTest::qWait(50);
        }
        // A refused control must not end the program, so it has to be running in both kinds of
        // case.
        EXPECT_EQ(copy.state(), QProcess::Running) << err.toStdString();
        if (c.opens) {
            EXPECT_TRUE(answered) << err.toStdString();
        } else {
            // The loop above stops at a short part of the message; the reason given in it is
            // checked here.
            EXPECT_TRUE(err.contains("not opened: a file that is not a socket has that name"))
                << err.toStdString();
            EXPECT_FALSE(answersPing(control));
        }
        copy.terminate();
        EXPECT_TRUE(copy.waitForFinished(10000));
        // A program that ignored the request to end is killed, so that it does not outlive its
        // temporary folder.
        if (copy.state() != QProcess::NotRunning) {
            copy.kill();
            copy.waitForFinished(5000);
        }

        // A refused name holds what it held; the copy's own socket goes at exit.
        struct stat st {};
        if (c.opens) {
            EXPECT_NE(::lstat(QFile::encodeName(control).constData(), &st), 0);
            continue;
        }
        ASSERT_EQ(::lstat(QFile::encodeName(control).constData(), &st), 0);
        // The kind shows that a link is still a link and a folder still a folder; the bytes below
        // show that what is behind it was not written to.
        EXPECT_EQ(st.st_mode & S_IFMT, kindBefore);
        QFile f(content);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), kept);
    }
}

} // namespace
