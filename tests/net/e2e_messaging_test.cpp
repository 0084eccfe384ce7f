// SPDX-License-Identifier: GPL-3.0-or-later
// Two copies of the real program in two lab hosts, typed into and read
// through their control sockets: what one sends appears in the other's
// history, with the sender's delivery mark.
#include "lab/wispel_copy.h"
#include "net/net_world.h"
#include "support/case_names.h"
#include "transport/UTHread.h"

#include "winapi/codepage.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/node/node.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;
using e2e::Delivered;
using e2e::dump;
using e2e::expectExchange;
using e2e::Failed;
using e2e::hasRow;
using e2e::Incoming;
using e2e::Row;
using e2e::WispelCopy;

namespace {

// Drives real copies of the program from outside and checks what their histories record.
// START_PAIR gives a test the lab as W and two running copies, P.a as WEA on ours() and P.c as WEC
// on second(), with the same family and settings. A test sends through one end, polls waitHistory
// until a predicate holds or the time is up, then checks the returned rows again, so that a
// timeout fails with a dump. Where exact bytes or many senders matter, netbios::Node objects on
// the tools host write the mailslot datagrams.
struct Pair {
    std::unique_ptr<WispelCopy> a, c;
};

// Readiness is checked with EXPECT because an ASSERT needs a function that returns void. A copy
// that failed to start is therefore still returned, and the caller has to check ready() again
// before using the pair.
Pair startPair(const std::string& family, const std::string& ini = {}) {
    net::World* W = net::world();
    Pair p;
    const std::string program = net::program("wispel");
    p.a = std::make_unique<WispelCopy>(W->lab, W->ours(), program,
                                       e2e::CopyOptions{"WEA", net::kGroup, family, ini, {}});
    p.c = std::make_unique<WispelCopy>(W->lab, W->second(), program,
                                       e2e::CopyOptions{"WEC", net::kGroup, family, ini, {}});
    EXPECT_TRUE(p.a->ready()) << p.a->log();
    EXPECT_TRUE(p.c->ready()) << p.c->log();
    return p;
}

// A macro and not a function, because NET_WORLD declares W for the test body and the closing
// ASSERT has to return from the test itself. It also declares P, so it fits once in a scope.
#define START_PAIR(family, ini)                                                                    \
    NET_WORLD();                                                                                   \
    NEED_PROGRAM("wispel");                                                                        \
    Pair P = startPair(family, ini);                                                               \
    ASSERT_TRUE(P.a->ready() && P.c->ready())

TEST(EndToEndNt, NetSendToAComputerBothWaysInCyrillic) {
    START_PAIR("nt", "");
    expectExchange(*P.a, *P.c, "WEC", "Привет, как дела? Line two follows.");
    expectExchange(*P.c, *P.a, "wea", "Всё хорошо:\r\nвторая строка");
    // the new recipient joined the sender's hosts
    EXPECT_TRUE(P.a->command({{"cmd", "get"}, {"target", "cbHost"}})["text"].toString() == "WEC");
    EXPECT_TRUE(P.a->quit());
    EXPECT_TRUE(P.c->quit());
}

TEST(EndToEndNt, MailslotToTheGroupAndToTheWholeNetwork) {
    START_PAIR("nt", "SendGroup=1");
    expectExchange(*P.a, *P.c, net::kGroup, "Всем в группе");
    expectExchange(*P.a, *P.c, "*", "Всей сети");
}

TEST(EndToEnd9x, MailslotToAComputerAndToTheGroup) {
    START_PAIR("9x", "SendGroup=1");
    expectExchange(*P.a, *P.c, "WEC", "Сообщение девять-икс");
    expectExchange(*P.c, *P.a, net::kGroup, "Группе из девять-икс");
}

// On the 9x family a computer's 895 characters go by mailslot: in parts
// that arrive in order, under one delivered row of the sender.
TEST(EndToEnd9x, LongTextArrivesInPartsUnderOneDeliveredRow) {
    START_PAIR("9x", "");
    QString text;
    // Numbered words make the parts distinct, so a lost or swapped part changes the joined text.
    // The first word adds 6 characters, those up to 9 add 7, up to 99 add 8, later ones 9: after
    // word 99 the text has 789, after word 111 it has 897, and truncate drops the last 2.
    for (int i = 0; text.size() < 895; ++i)
        text += QString("%1слово%2").arg(text.isEmpty() ? "" : " ").arg(i);
    text.truncate(895);
    ASSERT_TRUE(P.a->sendMessage("WEC", text));
    auto sent = P.a->waitHistory(
        [&](const std::vector<Row>& rows) { return hasRow(rows, Delivered, "WEC", text); }, 15s);
    EXPECT_TRUE(hasRow(sent, Delivered, "WEC", text)) << dump(sent);
    EXPECT_EQ(sent.size(), 1u) << dump(sent);
    // Takes the rows received from WEA and cuts off what stands before the message, up to the
    // first ": ". The generated words contain no ": ", so the cut can't fall inside a part.
    auto joined = [](const std::vector<Row>& rows) {
        QStringList parts;
        for (const Row& r : rows)
            if (r.status == Incoming && r.peer == "WEA")
                parts << r.text.mid(r.text.indexOf(": ") + 2);
        return parts;
    };
    // The parts are joined with one space, standing for the one at which the text was cut. The
    // wait goes by total length, so the number of parts need not be known.
    auto got = P.c->waitHistory(
        [&](const std::vector<Row>& rows) { return joined(rows).join(' ').size() >= text.size(); },
        15s);
    EXPECT_GE(joined(got).size(), 3) << dump(got);
    EXPECT_EQ(joined(got).join(' '), text) << dump(got);
}

TEST(EndToEndNt, UnknownComputerFailsWithoutBlockingTheWindow) {
    START_PAIR("nt", "");
    // The clock covers both commands: if sending blocked until the name look-up gave up, the send
    // or the typing into mMsg would pass the one second.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(P.a->sendMessage("NOSUCHPC", "никому"));
    // while the send looks for the name, the window answers and takes input
    ASSERT_TRUE(P.a->set("mMsg", "дальше"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    auto rows = P.a->waitHistory(
        [](const std::vector<Row>& r) { return hasRow(r, Failed, "NOSUCHPC", "никому"); }, 20s);
    EXPECT_TRUE(hasRow(rows, Failed, "NOSUCHPC", "никому")) << dump(rows);
    EXPECT_EQ(P.a->command({{"cmd", "boxes"}})["boxes"].toArray().size(), 0);
}

// Each failed row says why in its tooltip: a name nobody holds, and an
// address (the host's, with UsedIP) where nothing answers.
TEST(EndToEndNt, AFailedRowNamesTheReason) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    WispelCopy a(W->lab, W->ours(), net::program("wispel"),
                 e2e::CopyOptions{"WEA",
                                  net::kGroup,
                                  "nt",
                                  "[Protocols]\r\nUsedIP=1",
                                  {"GONE;10.79.0.99;1;00000000;2;;"}});
    ASSERT_TRUE(a.ready()) << a.log();
    const struct {
        const char* to;
        const char* reason;
    } cases[] = {{"NOSUCHPC", "Компьютер не найден"}, {"GONE", "Нет ответа"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_TRUE(a.sendMessage(c.to, "зря"));
        auto rows = a.waitHistory(
            [&](const std::vector<Row>& r) { return hasRow(r, Failed, c.to, "зря"); }, 20s);
        ASSERT_TRUE(hasRow(rows, Failed, c.to, "зря")) << dump(rows);
        EXPECT_EQ(rows.back().tip, QString::fromUtf8(c.reason)) << dump(rows);
    }
}

// Copies of the two families by name: the NT copy's net send reaches the 9x
// copy's mailslot reader, the 9x copy answers by mailslot.
TEST(EndToEndMixed, NtAnd9xCopiesReachEachOtherByName) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    const std::string program = net::program("wispel");
    WispelCopy nt(W->lab, W->ours(), program,
                  e2e::CopyOptions{"WEA", net::kGroup, "nt", "ClearOldMsg=0", {}});
    WispelCopy w9x(W->lab, W->second(), program,
                   e2e::CopyOptions{"WEC", net::kGroup, "9x", "ClearOldMsg=0", {}});
    ASSERT_TRUE(nt.ready() && w9x.ready()) << nt.log() << w9x.log();
    expectExchange(nt, w9x, "WEC", "С NT на 9x:\r\nвторая строка");
    expectExchange(w9x, nt, "WEA", "С 9x на NT");
    // the same text twice is two messages, as between NT copies
    ASSERT_TRUE(nt.sendMessage("WEC", "С NT на 9x:\r\nвторая строка"));
    auto rows = w9x.waitHistory(
        [](const std::vector<Row>& r) {
            return e2e::countRows(r, Incoming, "С NT на 9x:\r\nвторая строка") >= 2;
        },
        15s);
    EXPECT_EQ(e2e::countRows(rows, Incoming, "С NT на 9x:\r\nвторая строка"), 2) << dump(rows);
}

TEST(EndToEndNt, SmbclientMessageAppearsInTheHistory) {
    START_PAIR("nt", "");
    auto conf = W->lab.clientConf(W->tools(), "TOOLS", net::kGroup);
    // smbclient -M reads the message from standard input, the last argument here. It goes in with
    // a bare LF and is expected in the history with CR LF.
    auto r = W->lab.exec(W->tools(), {"smbclient", "-s", conf, "-M", "WEA", "-U", "SMBUSER", "-N"},
                         15s, {}, "от самбы\nвторая строка");
    ASSERT_TRUE(r.ok()) << r.out << r.err;
    auto rows = P.a->waitHistory(
        [](const std::vector<Row>& rs) {
            return hasRow(rs, Incoming, "SMBUSER", "от самбы\r\nвторая строка");
        },
        10s);
    EXPECT_TRUE(hasRow(rows, Incoming, "SMBUSER", "от самбы\r\nвторая строка")) << dump(rows);
}

TEST(EndToEndNt, SambaPeerSpoolsWhatWeSend) {
    START_PAIR("nt", "");
    W->samba.clearSpool();
    ASSERT_TRUE(P.a->sendMessage(net::kSamba, "Самбе от нас"));
    auto rows = P.a->waitHistory(
        [](const std::vector<Row>& r) { return hasRow(r, Delivered, net::kSamba, "Самбе от нас"); },
        15s);
    EXPECT_TRUE(hasRow(rows, Delivered, net::kSamba, "Самбе от нас")) << dump(rows);
    auto spooled = W->samba.waitMessages(1, 10s);
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(spooled[0].from, "WEA");
    EXPECT_EQ(spooled[0].called, "peerb");
    EXPECT_EQ(spooled[0].text, "Самбе от нас");
}

// Writes the same datagram bytes twice from the tools host.
void sendDatagramTwice(const std::string& to, const std::string& text) {
    net::World* W = net::world();
    const std::string nul(1, '\0');
    // The data is four strings, each closed by a NUL: sender, recipient, text in the OEM code page
    // and a last field. It is built once, outside the loop, so both writes carry identical bytes.
    const std::string data = "TWICE" + nul + to + nul +
                             codepage::fromUtf8(text, codepage::Page::Oem) + nul + "46009,5" + nul;
    W->lab.inHost(W->tools(), [&] {
        netbios::NodeConfig config;
        config.computerName = "TWICE";
        config.workgroup = net::kGroup;
        config.announce = false;
        netbios::Node node(config);
        node.start();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(node.writeMailslot(to, "\\MAILSLOT\\MESSNGR", data),
                      netbios::WriteStatus::Ok);
        node.stop();
    });
}

class Duplicates : public testing::TestWithParam<const char*> {};

// The test replaces the input box's text for every message: the program
// clearing the sent part meanwhile would eat into the next one.
const char* const kKeepInput = "ClearOldMsg=0";

TEST_P(Duplicates, SameDatagramTwiceIsRecordedOnceIdenticalTextsTwice) {
    START_PAIR(GetParam(), kKeepInput);
    sendDatagramTwice("WEC", "дважды");
    // then two sends of the same text by the peer: both are messages
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(P.a->sendMessage("WEC", "одинаково"));
    // The datagrams were written before the peer's sends, so waiting for the later messages also
    // gives the datagrams time to arrive.
    auto rows = P.c->waitHistory(
        [](const std::vector<Row>& r) { return e2e::countRows(r, Incoming, "одинаково") >= 2; },
        15s);
    std::this_thread::sleep_for(500ms); // a late duplicate would show by now
    rows = P.c->history();
    EXPECT_EQ(e2e::countRows(rows, Incoming, "дважды"), 1) << dump(rows);
    EXPECT_EQ(e2e::countRows(rows, Incoming, "одинаково"), 2) << dump(rows);
}

INSTANTIATE_TEST_SUITE_P(Families, Duplicates, testsupport::windowsFamilies(),
                         testsupport::FamilyName());

class Typography : public testing::TestWithParam<const char*> {};

// Typography the code pages lack arrives in plain form, by net send on the
// NT family and by mailslot on the 9x family, and the sender's row reads as
// the other side's.
TEST_P(Typography, ArrivesPlainAndTheSenderReadsWhatArrived) {
    START_PAIR(GetParam(), "");
    const QString plain = "- \"ёлочки\" ... 'да' ?";
    ASSERT_TRUE(P.a->sendMessage("WEC", "— «ёлочки» … ‘да’ ☺"));
    auto sent = P.a->waitHistory(
        [&](const std::vector<Row>& r) { return hasRow(r, Delivered, "WEC", plain); }, 15s);
    EXPECT_TRUE(hasRow(sent, Delivered, "WEC", plain)) << dump(sent) << P.a->log();
    auto got = P.c->waitHistory(
        [&](const std::vector<Row>& r) { return hasRow(r, Incoming, "WEA", plain); }, 10s);
    EXPECT_TRUE(hasRow(got, Incoming, "WEA", plain)) << dump(got) << P.c->log();
}

INSTANTIATE_TEST_SUITE_P(Families, Typography, testsupport::windowsFamilies(),
                         testsupport::FamilyName());

class Burst : public testing::TestWithParam<const char*> {};

TEST_P(Burst, TwoHundredMessagesAllArriveInOrder) {
    START_PAIR(GetParam(), kKeepInput);
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(P.a->sendMessage("WEC", QString("пачка %1").arg(i, 3, 10, QChar('0'))));
    // Counts failures along with deliveries, so the wait ends when every send is settled and one
    // failure does not use up the full minute.
    auto sent = P.a->waitHistory(
        [](const std::vector<Row>& r) {
            return e2e::countRows(r, Delivered, "") + e2e::countRows(r, Failed, "") >= kCount;
        },
        60s);
    std::string failed;
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i].status != Delivered)
            failed += " " + std::to_string(i) + ":" + std::to_string(sent[i].status);
    EXPECT_EQ(e2e::countRows(sent, Delivered, ""), kCount) << "not delivered:" << failed << "\n"
                                                           << P.a->log();
    auto got = P.c->waitHistory(
        [](const std::vector<Row>& r) { return e2e::countRows(r, Incoming, "") >= kCount; }, 90s);
    // The count has to be exact: a surplus row means a duplicate, and too few would let the loop
    // below index past the end. Row i is then compared with message i, which checks the order.
    ASSERT_EQ(e2e::countRows(got, Incoming, ""), kCount) << dump(got);
    for (int i = 0; i < kCount; ++i)
        EXPECT_TRUE(
            got[std::size_t(i)].text.endsWith(QString("пачка %1").arg(i, 3, 10, QChar('0'))))
            << i << ": " << got[std::size_t(i)].text.toStdString();
}

// Also covers the Burst test defined further down, since GoogleTest expands a parameterised suite
// at run time, after both are registered.
INSTANTIATE_TEST_SUITE_P(Families, Burst, testsupport::windowsFamilies(),
                         testsupport::FamilyName());

// Ten computers send 1,000 mailslot messages each, all at once: every one
// is recorded, each sender's in the order it sent them, and the window has
// nothing to say about lost messages.
TEST_P(Burst, TenThousandMessagesFromTenSendersAreAllRecordedInOrder) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    WispelCopy c(W->lab, W->second(), net::program("wispel"),
                 e2e::CopyOptions{"WEC", net::kGroup, GetParam(), kKeepInput, {}});
    ASSERT_TRUE(c.ready()) << c.log();
    constexpr int kSenders = 10, kEach = 1000, kAll = kSenders * kEach;
    const std::string nul(1, '\0');
    W->lab.inHost(W->tools(), [&] {
        std::vector<std::unique_ptr<netbios::Node>> nodes;
        for (int s = 0; s < kSenders; ++s) {
            netbios::NodeConfig config;
            config.computerName = "BURST" + std::to_string(s);
            config.workgroup = net::kGroup;
            config.serve = false;
            nodes.push_back(std::make_unique<netbios::Node>(config));
            nodes.back()->start();
        }
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([&, s] {
                const std::string name = "BURST" + std::to_string(s);
                for (int i = 0; i < kEach; ++i) {
                    // a few hundred bytes, as ordinary messages are
                    const std::string text =
                        "burst " + std::to_string(i) + " " + std::string(200, char('a' + s));
                    const std::string data =
                        name + nul + "WEC" + nul + text + nul + "46009," + std::to_string(i) + nul;
                    if (nodes[std::size_t(s)]->writeMailslot("WEC", "\\MAILSLOT\\MESSNGR", data) !=
                        netbios::WriteStatus::Ok) {
                        ADD_FAILURE() << name << " could not send " << i;
                        return;
                    }
                }
            });
        for (std::thread& t : senders)
            t.join();
    });
    // Polled by the count alone; the history is fetched once.
    int incoming = 0;
    for (auto end = std::chrono::steady_clock::now() + 60s;
         incoming < kAll && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(200ms))
        incoming = c.command({{"cmd", "count"}})["incoming"].toInt();
    ASSERT_EQ(incoming, kAll) << c.log();
    const std::vector<Row> got = c.history();
    int next[kSenders] = {};
    for (const Row& r : got) {
        if (r.status != Incoming)
            continue;
        const int s = r.peer.back().digitValue();
        ASSERT_TRUE(r.peer.startsWith("BURST") && s >= 0 && s < kSenders) << r.peer.toStdString();
        const QString expected = QString("burst %1 ").arg(next[s]++);
        ASSERT_NE(r.text.indexOf(expected), -1)
            << r.peer.toStdString() << ": " << r.text.toStdString();
    }
    for (int s = 0; s < kSenders; ++s)
        EXPECT_EQ(next[s], kEach) << s;
    EXPECT_TRUE(c.log().find("is full") == std::string::npos) << c.log();
    EXPECT_TRUE(c.command({{"cmd", "notices"}})["lines"].toArray().isEmpty());
}

// A file that can't be opened gives an empty string, so a missing settings file fails the section
// checks below.
std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(EndToEndNt, QuitWhileSendingAndReceivingEndsAtOnceWithEveryFileSaved) {
    START_PAIR("nt", kKeepInput);
    // sends that wait for names nobody answers (more than may be on the
    // network at once, so some wait their turn), one that goes, and arrivals
    for (int i = 0; i < TToSend::kMaxSendsOnTheWire + 8; ++i)
        ASSERT_TRUE(P.a->sendMessage(QString("GONE%1").arg(i), "в никуда"));
    ASSERT_TRUE(P.a->sendMessage("WEC", "последнее"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(P.c->sendMessage("WEA", QString("навстречу %1").arg(i)));
    std::this_thread::sleep_for(150ms);
    const auto start = std::chrono::steady_clock::now();
    // The limit of 5 s is longer than the 2 s checked next, so a slow end is reported as slow and
    // not as a failed quit.
    ASSERT_TRUE(P.a->quit(5s)) << P.a->log();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a copy
    // killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(P.a->waitStatus()) && WEXITSTATUS(P.a->waitStatus()) == 0)
        << "wait status " << P.a->waitStatus() << "\n"
        << P.a->log();
    // the settings were written whole and the hosts file is there
    const std::string ini = fileText(P.a->dir() + "/Wispel.ini");
    for (const char* section : {"[Protocols]", "[Service]", "[StateOnDisplay]", "[MultiWindows]"})
        EXPECT_NE(ini.find(section), std::string::npos) << section << "\n" << ini;
    EXPECT_TRUE(std::filesystem::exists(P.a->dir() + "/wispel.hst"));
}

} // namespace
