// SPDX-License-Identifier: GPL-3.0-or-later
// Two subnets joined by a router that forwards no broadcasts, a Samba nmbd
// as their WINS server on the first: copies of ours on either side register
// their names there and reach each other by name; without the server they
// still reach their own subnet by broadcast, and the tree of each shows the
// other subnet's computers through the domain master browser.
//   a  subnet 1  nmbd WINSRV: WINS server, domain and local master browser
//   b  subnet 1  copy WA
//   c  subnet 2  copy WB
//   d  subnet 2  wispel-send as SENDW, a Windows 9x copy W9X; for the browse,
//                nmbd LMBB, its local master
#include "lab/wispel_copy.h"
#include "net/net_world.h"
#include "network/NetUtils.h"
#include "winapi/netbios/resolver.h"
#include "winapi/platform.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <chrono>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using e2e::WispelCopy;

namespace {

constexpr const char* kGroup = "LABGRP";

struct Routed {
    lab::Lab lab{4, 2};
    std::unique_ptr<lab::SambaPeer> wins = std::make_unique<lab::SambaPeer>(
        lab, lab.host(0), "WINSRV", kGroup, true, std::string(), std::vector<std::string>{},
        std::vector<std::string>{"wins support = yes", "domain master = yes",
                                 "name resolve order = wins bcast"});
    std::string winsEnv() const { return "WISPEL_WINS_SERVER=" + lab.host(0).ip; }
    // What the WINS server's table says of name<00>: the lines nmblookup prints.
    lab::RunResult lookUp(const std::string& name) const {
        const lab::Host& d = lab.host(3);
        return lab.exec(d,
                        {"nmblookup", "-s", lab.clientConf(d, "LOOKER", kGroup), "-U",
                         lab.host(0).ip, "--recursion", name},
                        lab::Ms(10000));
    }
};

Routed* routed() {
    return net::sharedLab<Routed>();
}

std::unique_ptr<WispelCopy> copyIn(Routed& w, int host, const std::string& name, bool wins,
                                   const std::string& family = "nt") {
    e2e::CopyOptions o;
    o.name = name;
    o.workgroup = kGroup;
    o.family = family;
    o.ini = "[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0";
    o.env = {wins ? w.winsEnv() : "WISPEL_WINS_SERVER="};
    return std::make_unique<WispelCopy>(w.lab, w.lab.host(host), net::program("wispel"), o);
}

bool registered(const Routed& w, const std::string& name, const std::string& ip) {
    for (int i = 0; i < 40; ++i) {
        if (w.lookUp(name).out.find(ip + " " + name + "<00>") != std::string::npos)
            return true;
        std::this_thread::sleep_for(250ms);
    }
    return false;
}

#define ROUTED_LAB()                                                                               \
    if (!net::unavailable().empty())                                                               \
        GTEST_SKIP() << net::unavailable();                                                        \
    NEED_PROGRAM("wispel");                                                                        \
    Routed* W = routed();                                                                          \
    ASSERT_TRUE(W)

TEST(Wins, NamesRegisteredMessagesCrossTheRouterNamesReleasedAtExit) {
    ROUTED_LAB();
    NEED_PROGRAM("wispel-send");
    auto wa = copyIn(*W, 1, "WA", true);
    auto wb = copyIn(*W, 2, "WB", true);
    ASSERT_TRUE(wa->ready() && wb->ready()) << wa->log() << wb->log();
    EXPECT_TRUE(registered(*W, "WA", W->lab.host(1).ip)) << W->lookUp("WA").out;
    EXPECT_TRUE(registered(*W, "WB", W->lab.host(2).ip)) << W->lookUp("WB").out;

    e2e::expectExchange(*wa, *wb, "WB", "Через маршрутизатор");
    e2e::expectExchange(*wb, *wa, "WA", "И обратно");
    {
        // A Windows 9x copy sends a mailslot datagram to the computer's name.
        auto w9 = copyIn(*W, 3, "W9X", true, "9x");
        ASSERT_TRUE(w9->ready()) << w9->log();
        e2e::expectExchange(*w9, *wa, "WA", "Почтовым ящиком");
        EXPECT_TRUE(w9->quit());
    }

    // wispel-send on subnet 2 finds WA on subnet 1 the same way.
    auto sent = W->lab.exec(
        W->lab.host(3), {net::program("wispel-send"), "WA", "Из другой подсети"}, lab::Ms(20000),
        {"WISPEL_COMPUTERNAME=SENDW", std::string("WISPEL_WORKGROUP=") + kGroup, W->winsEnv()});
    EXPECT_TRUE(sent.ok()) << sent.out << sent.err;
    auto rows = wa->waitHistory(
        [](const std::vector<e2e::Row>& r) {
            return e2e::hasRow(r, e2e::Incoming, "SENDW", "Из другой подсети");
        },
        10s);
    EXPECT_TRUE(e2e::hasRow(rows, e2e::Incoming, "SENDW", "Из другой подсети")) << e2e::dump(rows);

    // The look-ups of "Определить IP адрес" and of the hosts editor, made
    // on subnet 2 by this process with the same setting.
    {
        setenv("WISPEL_WINS_SERVER", W->lab.host(0).ip.c_str(), 1);
        platform::reload();
        QString address;
        netbios::clearResolverCache();
        W->lab.inHost(W->lab.host(3), [&] { address = NameToIP("WA"); });
        unsetenv("WISPEL_WINS_SERVER");
        platform::reload();
        EXPECT_EQ(address.toStdString(), W->lab.host(1).ip);
    }

    // Gone from the server's table once it quits.
    EXPECT_TRUE(wb->quit());
    auto after = W->lookUp("WB");
    EXPECT_EQ(after.out.find(W->lab.host(2).ip + " WB<00>"), std::string::npos) << after.out;
    EXPECT_TRUE(wa->quit());
}

// The computers of the tree's group after one scan pass of the copy.
std::set<std::string> scannedComputers(WispelCopy& copy) {
    std::set<std::string> out;
    if (!copy.command({{"cmd", "scan"}})["ok"].toBool())
        return out;
    QJsonObject tree;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(200ms)) {
        tree = copy.command({{"cmd", "tree"}, {"expand", true}});
        if (!tree["scanning"].toBool())
            break;
    }
    const QJsonArray nodes = tree["nodes"].toArray();
    for (int i = 0; i < nodes.size(); ++i)
        if (nodes[i]["level"].toInt() == 2)
            out.insert(nodes[i]["text"].toString().toUpper().toStdString());
    return out;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += n + " ";
    return out;
}

TEST(Wins, EachSubnetsTreeShowsTheOtherSubnetsComputers) {
    ROUTED_LAB();
    auto wa = copyIn(*W, 1, "WA", true);
    auto wb = copyIn(*W, 2, "WB", true);
    ASSERT_TRUE(wa->ready() && wb->ready()) << wa->log() << wb->log();
    ASSERT_TRUE(W->wins->waitMaster(90s));
    auto has = [](const std::set<std::string>& s, std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (!s.count(n))
                return false;
        return true;
    };
    // No master browser on subnet 2 yet: only WINS leads its copy to the
    // domain master's list.
    std::set<std::string> seenA, seenB;
    for (auto end = std::chrono::steady_clock::now() + 90s;
         std::chrono::steady_clock::now() < end && !has(seenB, {"WA", "WINSRV"});
         std::this_thread::sleep_for(2s))
        seenB = scannedComputers(*wb);
    EXPECT_TRUE(has(seenB, {"WA", "WINSRV"})) << joined(seenB);

    // Subnet 2's local master finds the domain master through WINS and
    // trades lists with it.
    lab::SambaPeer lmb(W->lab, W->lab.host(3), "LMBB", kGroup, true, std::string(), {},
                       {"wins server = " + W->lab.host(0).ip, "name resolve order = wins bcast"});
    ASSERT_TRUE(lmb.waitMaster(90s));
    for (auto end = std::chrono::steady_clock::now() + 180s;
         std::chrono::steady_clock::now() < end &&
         !(has(seenA, {"WB", "LMBB"}) && has(seenB, {"WA", "WINSRV"}));
         std::this_thread::sleep_for(2s)) {
        seenA = scannedComputers(*wa);
        seenB = scannedComputers(*wb);
    }
    EXPECT_TRUE(has(seenB, {"WA", "WINSRV"})) << joined(seenB);
    EXPECT_TRUE(has(seenA, {"WB", "LMBB"})) << joined(seenA);
    EXPECT_TRUE(wa->quit());
    EXPECT_TRUE(wb->quit());
}

// Last: it stops the shared WINS server.
TEST(Wins, WithoutTheServerEachSubnetStillWorksByBroadcast) {
    ROUTED_LAB();
    W->wins.reset(); // the WINS server stops
    auto wa = copyIn(*W, 1, "WA2", true);
    auto wc = copyIn(*W, 0, "WC2", true);
    ASSERT_TRUE(wa->ready() && wc->ready()) << wa->log() << wc->log();
    e2e::expectExchange(*wa, *wc, "WC2", "Сервер молчит");
    e2e::expectExchange(*wc, *wa, "WA2", "Широковещательно");
    EXPECT_TRUE(wa->quit());
    EXPECT_TRUE(wc->quit());
}

} // namespace
