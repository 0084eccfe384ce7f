// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over channel of Samba's message command: what it lets through,
// whom it lets in, and what the hand-over program reports.
#include "lab/other_user.h"
#include "winapi/platform.h"
#include "winapi/smb_handover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using handover::Message;

namespace {

// A prefix of socket names of the test's own.
std::string uniqueSocket(const char* what) {
    return "wispel-smbmsg-test-" + std::to_string(getpid()) + "-" + what;
}

// A plain connection to the server of this user under `prefix`, as any local
// program makes.
int connectRaw(const std::string& prefix) {
    const std::string name = handover::socketName(getuid(), prefix);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a),
                      socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    return fd;
}

struct Received {
    std::mutex lock;
    std::vector<Message> messages;
    handover::Server::Deliver deliver(bool accept = true) {
        return [this, accept](const Message& m) {
            std::lock_guard guard(lock);
            messages.push_back(m);
            return accept;
        };
    }
};

// A server for `users` on a socket of its own, started; what it delivers goes
// to `got`, which takes or refuses every message as `accept` says.
struct Serving {
    Serving(const char* what, std::set<uid_t> users, bool accept = true)
        : name(uniqueSocket(what)), server(std::move(users), got.deliver(accept)) {
        std::string why;
        started = server.start(why, name);
        EXPECT_TRUE(started) << why;
    }
    Received got; // before the server, whose deliveries it takes
    std::string name;
    handover::Server server;
    bool started = false;
};

// What the server answered on fd, which is closed then.
std::string answerOf(int fd) {
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    close(fd);
    return std::string(buf, n > 0 ? std::size_t(n) : 0);
}

TEST(SmbHandover, RequestsRoundTripAndMalformedOnesAreRefused) {
    const Message good{"SENDERA", "PEERB", "Привет\nвторая строка"};
    std::string why;
    auto back = handover::decodeRequest(handover::encodeRequest(good), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->from, good.from);
    EXPECT_EQ(back->to, good.to);
    EXPECT_EQ(back->text, good.text);

    const std::string valid = handover::encodeRequest(good);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another protocol", "HELLO 1\nfrom: A\nto: B\nlength: 1\n\nx"},
        {"text cut short", valid.substr(0, valid.size() - 1)},
        {"text longer than said", valid + "x"},
        {"fields out of order", "WISPEL-SMBMSG 1\nto: B\nfrom: A\nlength: 1\n\nx"},
        {"length not a number", "WISPEL-SMBMSG 1\nfrom: A\nto: B\nlength: -1\n\nx"},
        {"no blank line", "WISPEL-SMBMSG 1\nfrom: A\nto: B\nlength: 1\nx"},
        {"huge length", "WISPEL-SMBMSG 1\nfrom: A\nto: B\nlength: 99999999999\n\nx"},
        {"far too long", std::string(handover::kMaxRequest + 1, 'x')},
    };
    for (const Case& c : cases) {
        why.clear();
        EXPECT_FALSE(handover::decodeRequest(c.bytes, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(SmbHandover, OnlyBoundedWellFormedMessagesPass) {
    struct Case {
        Message message;
        bool passes;
    } cases[] = {
        {{"A", "B", ""}, true},
        {{"A", "B", std::string(handover::kMaxText, 'x')}, true},
        {{"A", "B", std::string(handover::kMaxText + 1, 'x')}, false},
        {{std::string(handover::kMaxName, 'A'), "B", "x"}, true},
        {{std::string(handover::kMaxName + 1, 'A'), "B", "x"}, false},
        {{"", "B", "x"}, false},
        {{"A", "", "x"}, false},
        {{"A\nB", "B", "x"}, false},
        {{"A", "B\x1b", "x"}, false},
        {{"A", "B", std::string("a\0b", 3)}, false},
        {{"A", "B", "\xff\xfe"}, false},     // not UTF-8
        {{"A", "B", "\xc0\xaf"}, false},     // overlong
        {{"A", "B", "\xed\xa0\x80"}, false}, // surrogate
        {{"ВАСЯ", "B", "строка\r\nстрока\tконец"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handover::refusal(c.message).empty(), c.passes)
            << c.message.from << " / " << c.message.to << " / " << c.message.text.size();
}

TEST(SmbHandover, GuestAccountOfSmbConf) {
    EXPECT_EQ(handover::guestAccountFromSmbConf(""), "nobody");
    EXPECT_EQ(handover::guestAccountFromSmbConf("[global]\n  Guest Account = smbguest\n"),
              "smbguest");
    EXPECT_EQ(handover::guestAccountFromSmbConf("[global]\nguestaccount=pcguest\n"), "pcguest");
    EXPECT_EQ(handover::guestAccountFromSmbConf("[share]\nguest account = other\n"), "nobody");
}

TEST(SmbHandover, ServerTakesMessagesOfItsUsersOnly) {
    Serving users("users", {getuid()});
    ASSERT_TRUE(users.started);
    const std::string& name = users.name;
    Received& own = users.got;
    EXPECT_EQ(handover::send({"SENDERA", "PEERB", "текст"}, std::nullopt, name), "");
    // The hand-over program can name the user; another user's program is
    // not this one.
    EXPECT_EQ(handover::send({"SENDERA", "PEERB", "второй"}, getuid(), name), "");
    const std::string none = handover::send({"SENDERA", "PEERB", "третий"}, getuid() + 1, name);
    EXPECT_NE(none.find("does not run"), std::string::npos) << none;
    {
        std::lock_guard guard(own.lock);
        ASSERT_EQ(own.messages.size(), 2u);
        EXPECT_EQ(own.messages[0].text, "текст");
    }

    // A second server cannot take the same name.
    handover::Server second({getuid()}, own.deliver());
    std::string why;
    EXPECT_FALSE(second.start(why, name));

    Serving strict("closed", {getuid() + 1});
    ASSERT_TRUE(strict.started);
    const std::string& closed = strict.name;
    const std::string refused = handover::send({"SENDERA", "PEERB", "x"}, std::nullopt, closed);
    EXPECT_NE(refused.find("may not hand"), std::string::npos) << refused;
    EXPECT_TRUE(strict.got.messages.empty());

    // A stranger who connects and sends nothing is turned away at once, not
    // after the seconds an allowed peer gets for its request.
    int silent = connectRaw(closed);
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1) << "the stranger was kept waiting";
    EXPECT_EQ(answerOf(silent), "ERROR this user may not hand messages over\n");
}

namespace {

// Voluntary context switches of this process's thread named `name`; -1 when
// there is none.
long switchesOfThread(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name)
            continue;
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

} // namespace

TEST(SmbHandover, IdleServerSleepsUntilAPeerComes) {
    Serving idle("idle", {getuid()});
    ASSERT_TRUE(idle.started);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = switchesOfThread("wispel-handover");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // A server that polled for its stop would have woken several times.
    EXPECT_EQ(switchesOfThread("wispel-handover"), before);
    EXPECT_EQ(handover::send({"SENDERA", "PEERB", "x"}, std::nullopt, idle.name), "");
    idle.server.stop();
    EXPECT_EQ(switchesOfThread("wispel-handover"), -1);
}

TEST(SmbHandover, ServerAnswersGarbageAndSilentPeersWithoutHoldingOthers) {
    Serving serving("garbage", {getuid()});
    ASSERT_TRUE(serving.started);
    const std::string& name = serving.name;
    int garbage = connectRaw(name);
    ASSERT_GT(write(garbage, "\x01\x02junk", 6), 0);
    shutdown(garbage, SHUT_WR);
    EXPECT_EQ(answerOf(garbage).rfind("ERROR ", 0), 0u);

    // Peers that send nothing and never close their side do not hold up
    // the one that comes after them.
    std::vector<int> silent;
    for (int i = 0; i < 5; ++i)
        silent.push_back(connectRaw(name));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(handover::send({"A", "B", "after"}, std::nullopt, name), "");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    for (int fd : silent)
        EXPECT_EQ(answerOf(fd), "ERROR the request did not come in time\n");

    // A queue that is full refuses, and the program says so.
    Serving refusing("full", {getuid()}, false);
    ASSERT_TRUE(refusing.started);
    EXPECT_NE(handover::send({"A", "B", "x"}, std::nullopt, refusing.name), "");

    std::lock_guard guard(serving.got.lock);
    ASSERT_EQ(serving.got.messages.size(), 1u);
    EXPECT_EQ(serving.got.messages[0].text, "after");
}

// Another user may bind any abstract name, the program's own included: the
// hand-over then fails and says so, and that user is sent nothing.
TEST(SmbHandover, NamesHeldByAnotherUserGetNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    const uid_t me = getuid(), other = lab::kOtherUid;
    struct Case {
        const char* what;
        std::vector<uid_t> squatted; // the users whose names the other user binds
        bool programRuns;
        std::optional<uid_t> user; // -u
        const char* why;           // in the error; empty: handed over
    } cases[] = {
        {"the program's name before it starts", {me}, false, std::nullopt, "is held by"},
        {"the same, with the user named", {me}, false, me, "is held by"},
        {"a third user's name", {other, 12345}, true, std::nullopt, "is held by"},
        {"its own name", {other}, true, std::nullopt, "several users"},
        {"its own name, with the user named", {other}, true, me, ""},
    };
    for (const Case& c : cases) {
        const std::string prefix = uniqueSocket("squat");
        std::vector<std::string> names;
        for (uid_t u : c.squatted)
            names.push_back(handover::socketName(u, prefix));
        lab::Squatter squatter(names);
        ASSERT_TRUE(squatter.ready()) << c.what;
        Received got;
        handover::Server server({me}, got.deliver());
        std::string why;
        // The program cannot have its name while another holds it.
        EXPECT_EQ(server.start(why, prefix), c.programRuns) << c.what;
        const std::string error = handover::send({"SENDERA", "PEERB", "тайна"}, c.user, prefix);
        if (*c.why)
            EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
        else
            EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(squatter.received(), 0u) << c.what;
        std::lock_guard guard(got.lock);
        EXPECT_EQ(got.messages.size(), *c.why ? 0u : 1u) << c.what;
    }
}

TEST(SmbHandover, SilentFloodOfAnotherUserDoesNotDelayAHandOver) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    Serving serving("flood", {getuid()});
    ASSERT_TRUE(serving.started);
    lab::SilentFlood flood(handover::socketName(getuid(), serving.name), 300);
    ASSERT_TRUE(flood.ready());
    for (int i = 0; i < 5; ++i) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(
            handover::send({"A", "B", "during " + std::to_string(i)}, std::nullopt, serving.name),
            "");
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << i;
    }
    std::lock_guard guard(serving.got.lock);
    EXPECT_EQ(serving.got.messages.size(), 5u);
}

// A listener that never takes the connection, or takes the request and never
// answers, costs the sender (and smbd, which waits for it) no more than its bound.
TEST(SmbHandover, SendGivesUpWithinItsBound) {
    const std::string queueFull = uniqueSocket("queue-full"), mute = uniqueSocket("mute");
    auto listener = [](const std::string& prefix, int backlog) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        socklen_t len = lab::abstractAddress(handover::socketName(getuid(), prefix), a);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
        EXPECT_EQ(listen(fd, backlog), 0);
        return fd;
    };
    int full = listener(queueFull, 0), silent = listener(mute, 16);
    // Fills the queue that nobody takes from.
    std::vector<int> queued;
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        socklen_t len = lab::abstractAddress(handover::socketName(getuid(), queueFull), a);
        queued.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0)
            break;
    }
    std::string errors[2];
    std::chrono::steady_clock::duration took[2];
    std::thread senders[2];
    const std::string* prefixes[2] = {&queueFull, &mute};
    for (int i = 0; i < 2; ++i)
        senders[i] = std::thread([&, i] {
            const auto before = std::chrono::steady_clock::now();
            errors[i] = handover::send({"A", "B", "x"}, std::nullopt, *prefixes[i]);
            took[i] = std::chrono::steady_clock::now() - before;
        });
    for (auto& t : senders)
        t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(errors[i].find("in time"), std::string::npos) << *prefixes[i] << errors[i];
        EXPECT_LT(took[i], handover::kSendWait + std::chrono::seconds(1)) << *prefixes[i];
    }
    for (int fd : queued)
        close(fd);
    close(full);
    close(silent);
}

TEST(SmbHandover, NoProgramListening) {
    EXPECT_NE(handover::send({"A", "B", "x"}, std::nullopt, uniqueSocket("nobody-here")), "");
}

} // namespace
