// End-to-end latency on the namespace lab (root; not part of ctest): two
// copies of the real program, one message at a time typed into one and sent
// with Ctrl+Enter, timed until its row appears in the other's history. Per
// transport: median, 90th percentile and maximum. Then the sender's GUI
// thread while 50 sends run at once: the longest gap of a 1 ms heartbeat
// timer and how many gaps were longer than a 16 ms frame.
//   WISPEL_LAB_PREFIX=we WISPEL_LAB_NET=10.82.0 build/bench/e2e_latency [messages]
#include "lab/lab.h"
#include "lab/wispel_copy.h"

#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char* const kGroup = "LABGRP";

struct Transport {
    const char* name;
    const char* family;
    const char* ini;
    const char* recipient;
};

double ms(long long ns) {
    return double(ns) / 1e6;
}

void report(const char* name, std::vector<double> v, int lost) {
    if (v.empty()) {
        std::printf("%-28s no message arrived (%d lost)\n", name, lost);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    };
    std::printf("%-28s n=%zu  median %6.1f ms  p90 %6.1f ms  max %6.1f ms  lost %d\n", name,
                v.size(), at(0.5), at(0.9), v.back(), lost);
}

bool waitRow(e2e::WispelCopy& copy, const QString& text, long long& at) {
    auto rows = copy.waitHistory(
        [&](const std::vector<e2e::Row>& r) { return e2e::countRows(r, 3, text) > 0; }, 5s);
    for (const e2e::Row& r : rows)
        if (r.status == 3 && r.text.endsWith(text)) {
            at = r.at;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (std::string why = lab::unavailableReason(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 40;
    const std::string program = std::string(WISPEL_BINARY_DIR) + "/wispel";
    lab::Lab lab(2);
    std::mt19937 random(7);

    const Transport transports[] = {
        {"Net Send, NT to computer", "nt", "ClearOldMsg=0", "WEC"},
        {"mailslot, NT to group", "nt", "ClearOldMsg=0\r\nSendGroup=1", kGroup},
        {"mailslot, 9x to computer", "9x", "ClearOldMsg=0", "WEC"},
    };
    for (const Transport& t : transports) {
        e2e::WispelCopy a(lab, lab.host(0), program, {"WEA", kGroup, t.family, t.ini, {}});
        e2e::WispelCopy c(lab, lab.host(1), program, {"WEC", kGroup, t.family, t.ini, {}});
        if (!a.ready() || !c.ready()) {
            std::printf("%s: a copy did not start\n%s\n%s\n", t.name, a.log().c_str(),
                        c.log().c_str());
            return 1;
        }
        long long sentAt = 0, gotAt = 0;
        a.sendMessage(t.recipient, "warm-up", &sentAt); // names resolved, caches filled
        waitRow(c, "warm-up", gotAt);
        std::vector<double> latencies;
        int lost = 0;
        for (int i = 0; i < count; ++i) {
            // a uniform phase against the receiver's 100 ms polling
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
            const QString text = QString("latency %1").arg(i);
            if (!a.sendMessage(t.recipient, text, &sentAt) || !waitRow(c, text, gotAt)) {
                ++lost;
                continue;
            }
            latencies.push_back(ms(gotAt - sentAt));
        }
        report(t.name, latencies, lost);
        a.quit();
        c.quit();
    }

    // The sender's GUI thread while 50 sends run at once.
    e2e::WispelCopy a(lab, lab.host(0), program, {"WEA", kGroup, "nt", "ClearOldMsg=0", {}});
    e2e::WispelCopy c(lab, lab.host(1), program, {"WEC", kGroup, "nt", "ClearOldMsg=0", {}});
    if (!a.ready() || !c.ready())
        return 1;
    long long at = 0;
    a.sendMessage("WEC", "warm-up", &at);
    a.waitHistory([](const std::vector<e2e::Row>& r) { return e2e::countRows(r, 0, "") >= 1; }, 5s);
    // one recipient each, so the sends really run side by side
    const std::vector<e2e::Row> before = a.history();
    a.command({{"cmd", "heartbeat"}, {"action", "start"}});
    for (int i = 0; i < 50; ++i)
        a.sendMessage(i % 2 ? "WEC" : QString("NOSUCH%1").arg(i), QString("stall %1").arg(i));
    a.waitHistory(
        [&](const std::vector<e2e::Row>& r) {
            return e2e::countRows(r, 0, "") + e2e::countRows(r, 1, "") >= int(before.size()) + 50;
        },
        30s);
    QJsonObject hb = a.command({{"cmd", "heartbeat"}, {"action", "stop"}});
    std::printf("GUI thread, 50 sends at once (25 to a live peer, 25 to absent names): longest "
                "gap %.1f ms, gaps over 16 ms: %lld, beats %lld\n",
                hb["maxGapMs"].toDouble(), hb["gapsOver16"].toInteger(), hb["beats"].toInteger());
    a.quit();
    c.quit();
    return 0;
}
