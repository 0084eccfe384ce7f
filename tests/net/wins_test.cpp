// Two subnets joined by a router that forwards no broadcasts, a Samba nmbd
// as their WINS server on the first: copies of ours on either side register
// their names there and reach each other by name; without the server they
// still reach their own subnet by broadcast.
//   a  subnet 1  nmbd WINSRV, WINS server       b  subnet 1  copy WA
//   c  subnet 2  copy WB                         d  subnet 2  wispel-send as SENDW
#include "lab/wispel_copy.h"
#include "net/net_world.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using e2e::WispelCopy;

namespace {

constexpr const char* kGroup = "LABGRP";

struct Routed {
    lab::Lab lab{4, 2};
    std::unique_ptr<lab::SambaPeer> wins = std::make_unique<lab::SambaPeer>(
        lab, lab.host(0), "WINSRV", kGroup, true, std::string(), std::vector<std::string>{},
        std::vector<std::string>{"wins support = yes", "name resolve order = wins bcast"});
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

std::unique_ptr<WispelCopy> copyIn(Routed& w, int host, const std::string& name, bool wins) {
    e2e::CopyOptions o;
    o.name = name;
    o.workgroup = kGroup;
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

    // Gone from the server's table once it quits.
    EXPECT_TRUE(wb->quit());
    auto after = W->lookUp("WB");
    EXPECT_EQ(after.out.find(W->lab.host(2).ip + " WB<00>"), std::string::npos) << after.out;
    EXPECT_TRUE(wa->quit());
}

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
