// SPDX-License-Identifier: GPL-3.0-or-later
// The sender of a message smbd received: underscores where smbd dropped the
// letters are named again from the sending computer's node status.
#include "winapi/codepage.h"
#include "winapi/netbios/name.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/smb_sender.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;

namespace {

NodeStatusEntry entry(const std::string& utf8, std::uint8_t suffix, bool group = false) {
    NodeStatusEntry e;
    e.name = Name::fromOem(codepage::fromUtf8(utf8, codepage::Page::Oem), suffix);
    if (group)
        e.flags |= kGroupFlag;
    return e;
}

TEST(SmbSender, SmbdsReplacementAndWhenAllLettersAreGone) {
    struct Case {
        const char* sender; // as the sending computer wrote it
        const char* passed; // as smbd passes it on
        bool replaced;
    } cases[] = {
        {"ПЕТРОВ", "____________", true},
        {"ПК-2", "_____2", true},
        {"SMBUSER", "SMBUSER", false},
        {"PC-1", "PC_1", false},
        {"Ivan-ПК", "Ivan_____", false}, // smbd left letters: its name stays
        {"12", "12", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(handover::smbdSender(c.sender), c.passed);
        EXPECT_EQ(handover::lettersReplaced(c.passed), c.replaced);
    }
}

TEST(SmbSender, TheNodeStatusNameThatSmbdWouldHavePassedOnWinsElseTheComputersName) {
    const std::vector<NodeStatusEntry> names = {
        entry("РАБОЧАЯ", kWorkstation, true), entry("ПЕТРОВ-ПК", kWorkstation),
        entry("ПЕТРОВ-ПК", kMessenger),       entry("ИВАН", kMessenger),
        entry("ГРУППА", kMessenger, true),    entry("ПЕТРОВ-ПК", 0x20),
    };
    struct Case {
        std::string from;
        std::string shown;
    } cases[] = {
        {handover::smbdSender("ИВАН"), "ИВАН"},           // the user's messenger name
        {handover::smbdSender("ПЕТРОВ-ПК"), "ПЕТРОВ-ПК"}, // the computer itself
        {handover::smbdSender("ГРУППА"), "ПЕТРОВ-ПК"},    // a group never stands for one
        {"___", "ПЕТРОВ-ПК"},                             // no name fits: the computer
    };
    for (const Case& c : cases)
        EXPECT_EQ(handover::senderFromNodeStatus(c.from, names), c.shown) << c.from;

    // Only group names, or a computer name with control bytes: nothing to show.
    EXPECT_EQ(handover::senderFromNodeStatus(
                  "____", {entry("РАБОЧАЯ", kWorkstation, true), entry("\x01\x02", kWorkstation)}),
              "");
}

// A computer on loopback that answers node status queries, for a while.
class Answerer {
public:
    explicit Answerer(std::vector<NodeStatusEntry> names)
        : fd_(sock::udpSocket({kLoopback, 0})), names_(std::move(names)) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Answerer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::uint16_t port = 0;
    std::atomic<int> queries{0};

private:
    void run() {
        while (!stop_) {
            if (!sock::waitReadable(fd_, 20ms))
                continue;
            char buf[1024];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            auto query =
                n > 0 ? parseNamePacket(std::string_view(buf, std::size_t(n))) : std::nullopt;
            if (!query)
                continue;
            ++queries;
            sock::sendTo(fd_,
                         buildNamePacket(makeNodeStatusAnswer(query->id, Name::wildcard(), names_)),
                         {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
        }
    }
    int fd_;
    std::vector<NodeStatusEntry> names_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(SmbSender, TheSendingComputerIsAskedOnlyForASenderWithoutLetters) {
    Answerer computer({entry("РАБОЧАЯ", kWorkstation, true), entry("ПЕТРОВ-ПК", kWorkstation)});
    ResolveOptions o;
    o.port = computer.port;
    o.tries = 2;
    o.interval = 200ms;
    const std::string underscores = handover::smbdSender("ПЕТРОВ-ПК");
    EXPECT_EQ(handover::restoredSender(underscores, "127.0.0.1", o), "ПЕТРОВ-ПК");
    EXPECT_EQ(computer.queries, 1);

    // A Latin sender, or no usable address: smbd's sender, and nobody is asked.
    EXPECT_EQ(handover::restoredSender("SMBUSER", "127.0.0.1", o), "SMBUSER");
    for (const char* address : {"", "::1", "127.0.0.1.5", "garbage"})
        EXPECT_EQ(handover::restoredSender(underscores, address, o), underscores) << address;
    EXPECT_EQ(computer.queries, 1);
}

TEST(SmbSender, AComputerThatDoesNotAnswerLeavesSmbdsSenderWithinTheTries) {
    // A port nobody listens on: the tries pass unanswered.
    const int silent = sock::udpSocket({kLoopback, 0});
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    ResolveOptions o;
    o.port = ntohs(a.sin_port);
    o.tries = 2;
    o.interval = 150ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handover::restoredSender("______", "127.0.0.1", o), "______");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 1500ms);
    close(silent);
}

} // namespace
