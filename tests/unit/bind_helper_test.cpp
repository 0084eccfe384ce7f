// SPDX-License-Identifier: GPL-3.0-or-later
// The bind helper as the program meets it, refusing what it must never open.
// Nothing here is bound: every request is one the helper refuses before it
// makes a socket (what it opens is shown in the lab, as an ordinary user).
#include "support/helper_process.h"
#include "winapi/node/bind_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nbtbind::Refusal;

// Runs the helper binary and checks its replies, exit codes and error text. Two tests send request
// bytes over the socket from startOnPair() and read the answer with receiveReply(); one spawns the
// helper by hand with a file as standard input; the last calls openThroughHelper() with paths that
// lead to no working helper.
const std::string kHelper = WISPEL_BINARY_DIR "/wispel-nbtbind";

nbtbind::Request ask(std::uint32_t address, std::uint16_t name, std::uint16_t datagram,
                     std::uint16_t session) {
    nbtbind::Request r;
    r.address = address;
    r.ports = {name, datagram, session};
    return r;
}

// The helper's answer to these bytes, sent whole and then the end.
nbtbind::Opened answerTo(const std::string& bytes, int* exitCode) {
    auto h = testsupport::startOnPair({kHelper});
    EXPECT_GT(h.pid, 0);
    // With MSG_NOSIGNAL a helper that has already ended makes send() fail instead of killing the
    // test with SIGPIPE.
    EXPECT_EQ(send(h.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    // Closes the sending direction only: the helper sees the end of the request after the last
    // byte, and the reply can still come back.
    shutdown(h.fd.get(), SHUT_WR);
    nbtbind::Opened out = nbtbind::receiveReply(h.fd.get(), nbtbind::Request{});
    *exitCode = h.wait();
    return out;
}

TEST(BindHelper, RefusesEveryOtherPortEveryForeignAddressAndAnythingButOneRequest) {
    constexpr std::uint32_t loopback = 0x7F000001;
    // Well formed and with the right ports, so it is never sent alone, as the helper might then
    // open sockets; the cases send altered or repeated copies.
    const std::string good = nbtbind::encodeRequest(ask(loopback, 137, 138, 139));
    std::string badMagic = good, reserved = good;
    // A request is 16 bytes long. Byte 3 belongs to the format mark and byte 15 is reserved, so
    // each copy differs from a good request in one byte.
    badMagic[3] = '2';
    reserved[15] = 1;
    struct Case {
        const char* name;
        std::string bytes;
        Refusal refusal;
    } cases[] = {
        {"nothing", "", Refusal::Malformed},
        {"a byte short", good.substr(0, 15), Refusal::Malformed},
        {"a byte over", good + "x", Refusal::Malformed},
        {"two requests", good + good, Refusal::Malformed},
        {"another format", badMagic, Refusal::Malformed},
        {"reserved bytes set", reserved, Refusal::Malformed},
        {"no port asked", nbtbind::encodeRequest(ask(loopback, 0, 0, 0)), Refusal::Malformed},
        {"name service on 140", nbtbind::encodeRequest(ask(loopback, 140, 0, 0)), Refusal::Port},
        {"session service on 22", nbtbind::encodeRequest(ask(loopback, 0, 0, 22)), Refusal::Port},
        {"the services' ports swapped", nbtbind::encodeRequest(ask(loopback, 138, 137, 0)),
         Refusal::Port},
        {"the session port for datagrams", nbtbind::encodeRequest(ask(loopback, 0, 139, 0)),
         Refusal::Port},
        {"two good ports and a bad one", nbtbind::encodeRequest(ask(loopback, 137, 138, 445)),
         Refusal::Port},
        {"an address of another computer", nbtbind::encodeRequest(ask(0xC0000201, 137, 0, 0)),
         Refusal::Address},
        {"the limited broadcast", nbtbind::encodeRequest(ask(0xFFFFFFFF, 0, 138, 0)),
         Refusal::Address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int exitCode = 0;
        nbtbind::Opened out = answerTo(c.bytes, &exitCode);
        // A failure would also be one for sockets it sent: none was asked.
        ASSERT_EQ(out.failure, "");
        EXPECT_EQ(out.reply.refusal, c.refusal);
        // One bad port refuses the whole request: with 137, 138 and 445 the two good ports are
        // also reported as not asked.
        for (std::uint16_t status : out.reply.status)
            EXPECT_EQ(status, nbtbind::kNotAsked);
        EXPECT_EQ(exitCode, 1);
    }
}

TEST(BindHelper, ARequestThatNeverEndsIsRefusedWithinTheHelpersLimit) {
    auto h = testsupport::startOnPair({kHelper});
    ASSERT_GT(h.pid, 0);
    // Half of the 16 bytes, with no shutdown() after them, so only the helper's own time limit can
    // end the wait.
    const std::string half = nbtbind::encodeRequest(ask(0, 137, 0, 0)).substr(0, 8);
    ASSERT_EQ(send(h.fd.get(), half.data(), half.size(), MSG_NOSIGNAL), ssize_t(half.size()));
    const auto start = std::chrono::steady_clock::now();
    // Waiting 8 s, longer than the 6 s allowed below, lets a late answer still arrive and fail on
    // its time.
    nbtbind::Opened out =
        nbtbind::receiveReply(h.fd.get(), nbtbind::Request{}, std::chrono::milliseconds(8000));
    EXPECT_EQ(out.failure, "");
    EXPECT_EQ(out.reply.refusal, Refusal::Malformed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(h.wait(), 1);
}

TEST(BindHelper, StartedWithoutTheProgramsSocketItSaysSoAndOpensNothing) {
    // Standard input a file, as from a shell.
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    char* argv[] = {const_cast<char*>(kHelper.c_str()), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, kHelper.c_str(), &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While the test holds a write end open, the read loop below would never reach the end of the
    // pipe.
    close(pipeFds[1]);
    close(null);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        err.append(buf, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Exit status 2 sets a wrong start apart from a refused request, which ends with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_EQ(err, "wispel-nbtbind: Wispel starts this helper itself, with a socket as its "
                   "standard input\n");
}

TEST(BindHelper, WithoutAWorkingHelperTheProgramGetsAReasonAndNoSocket) {
    struct Case {
        std::string path, failure;
    } cases[] = {
        {"/nonexistent/helper", "wispel-nbtbind is not there (looked in /nonexistent/helper)"},
        {"/bin/true", "its answer is no reply"}, // ends without a word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // /bin/true can be started, so its case fails on the missing answer, the other on the
        // missing file.
        nbtbind::Opened out = nbtbind::openThroughHelper(ask(0, 137, 0, 0), c.path);
        EXPECT_EQ(out.failure, c.failure);
        for (const os::UniqueFd& fd : out.fds)
            EXPECT_FALSE(fd.valid());
    }
}

} // namespace
