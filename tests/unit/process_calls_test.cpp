// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/kernel32.h"
#include "winapi/platform.h"
#include "winapi/user32.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Windows calls for mutexes, registered messages, last errors, names and directories are checked
// here as the program uses them. Peer starts a helper process and reads its output line by line,
// so a test can see how objects behave across processes and after a kill. UserObjects gives each
// test its own runtime directory, where the files and sockets behind those objects can be counted.
// The ProcessCalls tests change the environment and reload the platform settings, which are
// otherwise cached.
extern char** environ;

namespace {

// A test_peer process with its stdout on a pipe.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) {
        // Inserted before any pointer is taken: argv points into these strings, and a later change
        // to `args` would leave it dangling.
        args.insert(args.begin(), WISPEL_TEST_PEER);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // On failure both pid_ and fd_ stay -1. line() then runs into its timeout, since poll
        // ignores a negative descriptor, and the destructor does nothing.
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end becomes the child's stdout; the read end is closed in the child because
        // only this process reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // The parent closes its copy of the write end next. While it stayed open, read would never
        // report the end of the output after the peer exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
    }
    ~Peer() {
        kill();
        if (fd_ >= 0)
            ::close(fd_);
    }

    // The next line the peer prints, or "<timeout>" / "<eof>".
    std::string line(int timeoutMs = 5000) {
        // One deadline for the whole call, so a line arriving in small pieces cannot stretch the
        // timeout.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer comes before the poll because one read may bring several lines; the rest
            // waits here for the next call.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return "<timeout>";
            char buf[256];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            // A last piece without a line end is not returned as a line; the caller gets "<eof>".
            if (n <= 0)
                return "<eof>";
            buffer_.append(buf, std::size_t(n));
        }
    }

    // SIGKILL and reap.
    void kill() {
        // The guard matters: a pid of -1 passed to ::kill would signal every process the user may
        // signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The reaped number can be reused by the system, so it is forgotten to keep the destructor
        // from killing a stranger.
        pid_ = -1;
    }

    // Blocks without a timeout until the peer ends. Gives its exit code, or -1 when a signal ended
    // it, and leaves the destructor nothing to kill.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

// Each test gets a runtime directory of its own, so a running program of the
// user is never disturbed.
class UserObjects : public testing::Test {
protected:
    QTemporaryDir runtime;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    void SetUp() override { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); }
    void TearDown() override {
        // Listening stops while the runtime directory still exists and the variable still points
        // to it.
        user32::detail::stopListening();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
};

TEST_F(UserObjects, MutexInOneProcess) {
    // A leftover value that success must overwrite with ERROR_SUCCESS, since callers tell a new
    // mutex from an existing one by the last error.
    SetLastError(77);
    HANDLE first = CreateMutexA(nullptr, TRUE, "Wispel For All Windows");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // TRUE at creation made this handle the owner, so the first release works and the second finds
    // nothing to release.
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_FALSE(ReleaseMutex(first));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    HANDLE second = CreateMutexA(nullptr, TRUE, "Wispel For All Windows");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(ReleaseMutex(second)); // existing object: no ownership
    EXPECT_NE(second, first);

    // Names are exact: other case, other object; no name escapes the directory.
    for (const char* other : {"wispel for all windows", "../../x", "a/b", "\xC8\xEC\xFF"}) {
        EXPECT_NE(CreateMutexA(nullptr, FALSE, other), nullptr) << other;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << other;
    }
    // One file for the first mutex and one for each of the four other names. The names with
    // slashes are counted here too, so they did not land elsewhere.
    EXPECT_EQ(QDir(runtime.filePath("wispel")).entryList(QDir::Files).size(), 5);
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Closing the creator's handle ends the object.
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(ReleaseMutex(first));
    // The name is free again: creating it now reports success and not ERROR_ALREADY_EXISTS.
    EXPECT_NE(CreateMutexA(nullptr, TRUE, "Wispel For All Windows"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(UserObjects, MutexFailureReportsAnError) {
    // The directory for the objects cannot be made: a file is in its place.
    QFile blocker(runtime.filePath("wispel"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Cleared first, so the error checked below must come from the failed call.
    SetLastError(0);
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Wispel For All Windows"), nullptr);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST_F(UserObjects, MutexAcrossProcessesLivesWithItsHolder) {
    const std::string name = "Wispel For All Windows";
    Peer first({"mutex", name});
    ASSERT_EQ(first.line(), "0");
    Peer second({"mutex", name});
    EXPECT_EQ(second.line(), std::to_string(ERROR_ALREADY_EXISTS));
    EXPECT_NE(CreateMutexA(nullptr, TRUE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    first.kill(); // a crash: nothing cleans up
    // `second` is still running and this process also opened the name, yet the third peer sees a
    // new object: it ended with the first peer, which created it.
    Peer third({"mutex", name});
    EXPECT_EQ(third.line(), "0");
}

TEST_F(UserObjects, RegisteredMessageNumbers) {
    // Registered messages have numbers from 0xC000 to 0xFFFF. The number depends on the name
    // without regard to case, unlike a mutex name; 0 means failure.
    UINT a = RegisterWindowMessageA("Wispel For All Windows");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("WISPEL FOR ALL WINDOWS"), a);
    EXPECT_NE(RegisterWindowMessageA("Wispel For All Windows 2"), a);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
    // WM_CLOSE lies below the registered range, so the broadcast refuses it.
    EXPECT_FALSE(user32::detail::broadcastRegisteredMessage(WM_CLOSE, 0, 0));
}

TEST_F(UserObjects, BroadcastReachesListenersOfOtherProcesses) {
    const std::string name = "Wispel For All Windows";
    const UINT msg = RegisterWindowMessageA(name.c_str());

    // Nobody listens: still a success.
    EXPECT_TRUE(user32::detail::broadcastRegisteredMessage(msg, 0, 0));

    // A listener that was killed leaves its socket; the next broadcast clears it.
    {
        // The end of the block destroys the peer with SIGKILL, so it has no chance to remove its
        // socket.
        Peer dead({"listen", name});
        ASSERT_EQ(dead.line(), "ready");
    }
    // QDir::System lists sockets, which QDir::Files would leave out.
    EXPECT_EQ(QDir(runtime.filePath("wispel")).entryList(QDir::System).size(), 1);

    Peer listener({"listen", name});
    ASSERT_EQ(listener.line(), "ready");
    Peer other({"listen", "Another message"});
    ASSERT_EQ(other.line(), "ready");
    // The negative value shows that the sign of the last argument survives the trip between
    // processes.
    EXPECT_TRUE(user32::detail::broadcastRegisteredMessage(msg, 7, -3));
    EXPECT_EQ(listener.line(), std::to_string(msg) + " 7 -3");
    EXPECT_EQ(listener.wait(), 0);
    // A short wait is enough, because the right listener has already received the broadcast.
    EXPECT_EQ(other.line(300), "<timeout>");
    EXPECT_EQ(QDir(runtime.filePath("wispel")).entryList(QDir::System).size(), 1); // other's

    // The other way round: this process listens, a peer broadcasts.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> got;
    // `m` guards `got`, which the callback fills and the wait below reads.
    ASSERT_TRUE(user32::detail::listenRegisteredMessages(name, [&](UINT n, WPARAM w, LPARAM l) {
        std::lock_guard lock(m);
        got.push_back(std::to_string(n) + " " + std::to_string(w) + " " + std::to_string(l));
        cv.notify_all();
    }));
    // The name is in lower case on purpose: both spellings must reach the same number.
    Peer sender({"broadcast", "wispel for all windows", "0", "0"});
    EXPECT_EQ(sender.line(), "1");
    std::unique_lock lock(m);
    // The predicate is checked before sleeping, so a message that came before this wait is not
    // missed.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::string>{std::to_string(msg) + " 0 0"});
}

TEST(ProcessCalls, LastErrorIsPerThread) {
    SetLastError(5);
    // Starts at 1 so that the expected 0 can only come from the new thread, whose last error is
    // untouched by the 5 set here.
    DWORD seen = 1;
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(ProcessCalls, VersionFollowsTheFamily) {
    struct Case {
        const char* family;
        // The low byte is the major version, the next one the minor, and a set top bit marks the
        // 9x family. 0x0A280105 is 5.1 with build 0x0A28 (2600); 0xC0000A04 is 4.10. Without the
        // variable the answer is that of "nt".
        DWORD version;
    } cases[] = {{"nt", 0x0A280105}, {"9x", 0xC0000A04}, {nullptr, 0x0A280105}};
    QByteArray saved = qgetenv("WISPEL_WINDOWS_FAMILY");
    for (const Case& c : cases) {
        if (c.family)
            qputenv("WISPEL_WINDOWS_FAMILY", c.family);
        else
            qunsetenv("WISPEL_WINDOWS_FAMILY");
        platform::reload();
        EXPECT_EQ(GetVersion(), c.version) << (c.family ? c.family : "unset");
    }
    qputenv("WISPEL_WINDOWS_FAMILY", saved);
    platform::reload();
}

TEST(ProcessCalls, ComputerName) {
    QByteArray saved = qgetenv("WISPEL_COMPUTERNAME");
    qputenv("WISPEL_COMPUTERNAME", "LAB-PC");
    platform::reload();
    char buffer[256];
    // "LAB-PC" has 6 characters. On success the size excludes the terminator (6); on failure it is
    // the room needed with it (7). A buffer of 7 therefore just fits, and 6 is too small.
    struct Case {
        DWORD size;
        BOOL ok;
        DWORD sizeAfter;
    } cases[] = {{256, TRUE, 6}, {7, TRUE, 6}, {6, FALSE, 7}, {0, FALSE, 7}};
    for (const Case& c : cases) {
        DWORD size = c.size;
        EXPECT_EQ(GetComputerNameA(buffer, &size), c.ok) << c.size;
        EXPECT_EQ(size, c.sizeAfter) << c.size;
        if (c.ok)
            EXPECT_STREQ(buffer, "LAB-PC");
        else
            EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    }
    qputenv("WISPEL_COMPUTERNAME", saved);
    platform::reload();
}

TEST(ProcessCalls, ModuleFileAndCurrentDirectory) {
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept back for it.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    char buffer[PATH_MAX];
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), DWORD(n));
    EXPECT_STREQ(buffer, exe);
    // Too small a buffer is filled and terminated: size 5 holds 4 characters and the NUL, and the
    // return value equals the size.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(buffer), std::string(exe, 4));

    QTemporaryDir dir;
    QString cyrillic = dir.filePath("Папка");
    ASSERT_TRUE(QDir().mkdir(cyrillic));
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end, before the temporary directory is removed.
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    std::string ansi = "\xCF\xE0\xEF\xEA\xE0"; // the same name in the ANSI page
    EXPECT_TRUE(SetCurrentDirectoryA((dir.path().toStdString() + "/" + ansi).c_str()));
    // The canonical path is compared because the temporary directory may be reached through a
    // symbolic link, which the current path has resolved.
    EXPECT_EQ(QDir::currentPath(), QFileInfo(cyrillic).canonicalFilePath());
    EXPECT_FALSE(SetCurrentDirectoryA("/no/such/dir"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // What the ANSI page cannot hold came back as '?': no such name opens,
    // even where a folder of that name exists.
    ASSERT_TRUE(QDir().mkdir(dir.filePath("Caf?")));
    EXPECT_FALSE(SetCurrentDirectoryA((dir.path().toStdString() + "/Caf?").c_str()));
    // Differs from the ERROR_FILE_NOT_FOUND above: the name itself is refused, whether or not such
    // a folder exists.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    ASSERT_EQ(::chdir(before), 0);
}

} // namespace
