// The hand-over channel of Samba's message command: what it lets through,
// whom it lets in, and what the hand-over program reports.
#include "winapi/platform.h"
#include "winapi/smb_handover.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using handover::Message;

namespace {

std::string uniqueSocket(const char* what) {
    return "wispel-smbmsg-test-" + std::to_string(getpid()) + "-" + what;
}

// A plain connection to the server on socket `name`, as any local program makes.
int connectRaw(const std::string& name) {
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
    // The hand-over program can insist on the user the program runs as.
    EXPECT_EQ(handover::send({"SENDERA", "PEERB", "второй"}, getuid(), name), "");
    EXPECT_NE(handover::send({"SENDERA", "PEERB", "третий"}, getuid() + 1, name), "");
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

TEST(SmbHandover, ServerAnswersGarbageAndSilentPeersAndGoesOn) {
    Serving serving("garbage", {getuid()});
    ASSERT_TRUE(serving.started);
    const std::string& name = serving.name;
    int garbage = connectRaw(name);
    ASSERT_GT(write(garbage, "\x01\x02junk", 6), 0);
    shutdown(garbage, SHUT_WR);
    EXPECT_EQ(answerOf(garbage).rfind("ERROR ", 0), 0u);

    int silent = connectRaw(name); // sends nothing and never closes its side
    EXPECT_EQ(answerOf(silent).rfind("ERROR ", 0), 0u);

    // A queue that is full refuses, and the program says so.
    Serving refusing("full", {getuid()}, false);
    ASSERT_TRUE(refusing.started);
    EXPECT_NE(handover::send({"A", "B", "x"}, std::nullopt, refusing.name), "");

    EXPECT_EQ(handover::send({"A", "B", "after"}, std::nullopt, name), "");
    std::lock_guard guard(serving.got.lock);
    ASSERT_EQ(serving.got.messages.size(), 1u);
    EXPECT_EQ(serving.got.messages[0].text, "after");
}

TEST(SmbHandover, NoProgramListening) {
    EXPECT_NE(handover::send({"A", "B", "x"}, std::nullopt, uniqueSocket("nobody-here")), "");
}

} // namespace
