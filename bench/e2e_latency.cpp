// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end latency on the namespace lab (root; not part of ctest): two
// copies of the real program, one message at a time typed into one and sent
// with Ctrl+Enter, timed until its row appears in the other's history, each
// after a random pause so that its phase against the receiver's 100 ms check
// is uniform. Per path: median, 90th percentile and maximum. The paths: net
// send NT to NT, mailslot to a group (NT) and to a computer (9x), net send to
// a Samba computer (until its answer marks the row delivered) and through
// smbd to a copy of ours beside it. Then the sender's GUI thread while 50
// sends run at once: the longest gap of a 1 ms heartbeat timer and how many
// gaps were longer than a 16 ms frame.
//   WISPEL_LAB_PREFIX=we WISPEL_LAB_NET=10.82.0 build/bench/e2e_latency [messages]
#include "lab/lab.h"
#include "lab/wispel_copy.h"

#include "bench_table.h"

#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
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

void report(const std::string& name, std::vector<double> v, int lost) {
    if (v.empty()) {
        std::printf("%-40s no message arrived (%d lost)\n", name.c_str(), lost);
        bench::row("end-to-end, " + name, "nothing arrived", bench::format("%d sent", lost),
                   "median 15 ms, max 60 ms", false);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    };
    std::printf("%-40s n=%zu  median %6.1f ms  p90 %6.1f ms  max %6.1f ms  lost %d\n",
                name.c_str(), v.size(), at(0.5), at(0.9), v.back(), lost);
    bench::row("end-to-end, " + name,
               bench::format("median %.0f ms, max %.0f ms", at(0.5), v.back()),
               bench::format("%zu sent, %zu arrived", v.size() + std::size_t(lost), v.size()),
               "median 15 ms, max 60 ms", lost == 0 && at(0.5) <= 15 && v.back() <= 60);
}

bool waitRow(e2e::WispelCopy& copy, const QString& text, long long& at) {
    auto rows = copy.waitHistory(
        [&](const std::vector<e2e::Row>& r) { return e2e::countRows(r, 3, text) > 0; }, 5s);
    for (const e2e::Row& r : rows)
        if (r.status == e2e::Incoming && r.text.endsWith(text)) {
            at = r.at;
            return true;
        }
    return false;
}

// The sender's own row marked delivered: when the recipient answered.
bool waitDelivered(e2e::WispelCopy& copy, const QString& text, long long& at) {
    auto done = [&](const std::vector<e2e::Row>& rows) {
        for (const e2e::Row& r : rows)
            if (r.status == e2e::Delivered && r.doneAt && r.text.endsWith(text)) {
                at = r.doneAt;
                return true;
            }
        return false;
    };
    return done(copy.waitHistory(done, 5s));
}

// One path: `count` messages from `from` to `recipient`, each after a random
// pause; `arrived` tells when one reached its end.
void measure(const std::string& name, e2e::WispelCopy& from, const QString& recipient,
             int count, std::mt19937& random,
             const std::function<bool(const QString&, long long&)>& arrived) {
    long long sentAt = 0, gotAt = 0;
    from.sendMessage(recipient, "warm-up " + QString::fromStdString(name), &sentAt);
    arrived("warm-up " + QString::fromStdString(name), gotAt); // names resolved, caches filled
    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        // a uniform phase against the receiver's 100 ms check
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
        const QString text = QString("latency %1").arg(i);
        if (!from.sendMessage(recipient, text, &sentAt) || !arrived(text, gotAt)) {
            ++lost;
            continue;
        }
        latencies.push_back(ms(gotAt - sentAt));
    }
    report(name, latencies, lost);
}

} // namespace

int main(int argc, char** argv) {
    if (std::string why = lab::unavailableReason(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 40;
    const std::string program = std::string(WISPEL_BINARY_DIR) + "/wispel";
    lab::Lab lab(4);
    std::mt19937 random(7);

    const Transport transports[] = {
        {"net send, NT to NT", "nt", "ClearOldMsg=0", "WEC"},
        {"mailslot, NT to a group", "nt", "ClearOldMsg=0\r\nSendGroup=1", kGroup},
        {"mailslot, 9x to a computer", "9x", "ClearOldMsg=0", "WEC"},
    };
    for (const Transport& t : transports) {
        e2e::WispelCopy a(lab, lab.host(0), program, {"WEA", kGroup, t.family, t.ini, {}});
        e2e::WispelCopy c(lab, lab.host(1), program, {"WEC", kGroup, t.family, t.ini, {}});
        if (!a.ready() || !c.ready()) {
            std::printf("%s: a copy did not start\n%s\n%s\n", t.name, a.log().c_str(),
                        c.log().c_str());
            return 1;
        }
        measure(t.name, a, t.recipient, count, random,
                [&](const QString& text, long long& at) { return waitRow(c, text, at); });
        a.quit();
        c.quit();
    }

    // Samba: a computer of its own, and one where our copy takes what smbd
    // receives through its message command.
    {
        lab::SambaPeer samba(lab, lab.host(2), "PEERS", kGroup);
        const std::string dir = lab.runDir() + "/smbmsg";
        std::filesystem::create_directories(dir + "/spool");
        std::filesystem::copy_file(std::string(WISPEL_BINARY_DIR) + "/wispel-smbmsg",
                                   dir + "/wispel-smbmsg",
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(dir.c_str(), 0755);
        chmod((dir + "/wispel-smbmsg").c_str(), 0755);
        chmod((dir + "/spool").c_str(), 01777);
        lab::SambaPeer beside(lab, lab.host(3), "SAMBAC", kGroup, false,
                              dir + "/wispel-smbmsg '%s' '%f' '%L'");
        e2e::WispelCopy c(lab, lab.host(3), program,
                          {"SAMBAC",
                           kGroup,
                           "nt",
                           "ClearOldMsg=0",
                           {},
                           {"WISPEL_SMB_CONF=" + lab.runDir() + "/samba-" + lab.host(3).ns +
                            "/smb.conf"}});
        e2e::WispelCopy a(lab, lab.host(0), program, {"WEA", kGroup, "nt", "ClearOldMsg=0", {}});
        if (!a.ready() || !c.ready()) {
            std::printf("Samba: a copy did not start\n%s\n%s\n", a.log().c_str(),
                        c.log().c_str());
            return 1;
        }
        measure("net send, NT to Samba (its answer)", a, "PEERS", count, random,
                [&](const QString& text, long long& at) { return waitDelivered(a, text, at); });
        measure("net send through smbd to ours beside it", a, "SAMBAC", count, random,
                [&](const QString& text, long long& at) { return waitRow(c, text, at); });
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
    bench::row("sender's window while 50 sends run at once (25 to absent names)",
               bench::format("longest stall %.0f ms, %lld over 16 ms", hb["maxGapMs"].toDouble(),
                             hb["gapsOver16"].toInteger()),
               "a 1 ms timer on the window's thread", "no stall over 16 ms",
               hb["gapsOver16"].toInteger() == 0);
    a.quit();
    c.quit();
    return 0;
}
