// SPDX-License-Identifier: GPL-3.0-or-later
// Load on one copy of the real program in the namespace lab (root; not part
// of ctest):
// - a burst of mailslot messages from ten computers at once, on each
//   family: how many were sent, how many the copy recorded, how long from the
//   first send to the last row, the CPU per message received;
// - a burst of 1,000 into a fresh copy of each family: its resident memory
//   10 s after the last row against its idle memory before;
// - net sends all at once into one copy (NT family): the slowest answer, the
//   failures and the TCP listen overflows in the copy's host;
// - sends all at once to one name nobody answers: whether they wait for one
//   look-up together or for one look-up each.
//   build/bench/burst_bench [messages per sender] [concurrent sends]
#include "bench_table.h"
#include "lab/lab.h"
#include "lab/wispel_copy.h"

#include "winapi/node/node.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Measures a running copy of the program under load in a two-host lab: host 0 holds sending nodes,
// host 1 the copy. Every scenario warms up name resolution where it needs to, releases its sends
// and prints its figures, along with summary rows that compare them with a goal. burst and
// concurrentSends start their own copy, wait in settle until its history stops growing, then judge
// the run from the rows. Kernel counters are cumulative, so they are read before and after and
// subtracted. absentName needs no copy, as it times only failing look-ups.
const char* const kGroup = "LABGRP";

// A node of the lab's group that only sends: it serves no port.
netbios::NodeConfig senderConfig(const std::string& computerName) {
    netbios::NodeConfig config;
    config.computerName = computerName;
    config.workgroup = kGroup;
    config.serve = false;
    return config;
}

// The status that marks a received message in a history row; burst and concurrentSends use it to
// leave out other rows.
constexpr int Incoming = 3;

// Monotonic, so a change of the wall clock cannot distort a duration. burst subtracts one of these
// readings from Row::at, so the two must stay on the same clock.
long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The sum of counters of one section ("TcpExt:", "Udp:") of a /proc/net file
// in the host's namespace.
long long netCounters(const lab::Lab& lab, const lab::Host& host, const std::string& file,
                      const std::string& section, const std::vector<std::string>& wanted) {
    // The file is read by a process inside the host because /proc/net shows the network namespace
    // of whoever reads it.
    auto r = lab.exec(host, {"cat", "/proc/net/" + file}, lab::Ms(5000));
    std::istringstream in(r.out);
    std::string names, values;
    // Lines come in pairs, names first and then values in the same order. From "Udp: InDatagrams
    // RcvbufErrors" and "Udp: 120 4", asking for RcvbufErrors gives 4.
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind(section, 0) != 0)
            continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        long long sum = 0;
        // Walking both lines in step keeps each value with its name. The first pair is the section
        // label itself, which matches no wanted name; a wanted name the kernel does not list adds
        // nothing.
        while (n >> name && v >> value)
            if (std::find(wanted.begin(), wanted.end(), name) != wanted.end())
                sum += std::atoll(value.c_str());
        return sum;
    }
    // No such section was found, which a sum of 0 would not tell.
    return -1;
}

// A connection refused because the queue is full can raise both counters, so the sum separates
// none from some rather than giving an exact number of connections.
long long listenOverflows(const lab::Lab& lab, const lab::Host& host) {
    return netCounters(lab, host, "netstat", "TcpExt:", {"ListenOverflows", "ListenDrops"});
}

// Counts datagrams the kernel dropped because a socket's receive buffer was full, for the whole
// host and since it was set up; only a difference of two readings says something about one burst.
long long udpReceiveDrops(const lab::Lab& lab, const lab::Host& host) {
    return netCounters(lab, host, "snmp", "Udp:", {"RcvbufErrors"});
}

// Matching lines come back indented and newline-ended, or as an empty string when there are none,
// so the result can be appended to a report as it is.
std::string linesWith(const std::string& log, const std::string& word) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find(word) != std::string::npos)
            out += "  " + line + "\n";
    return out;
}

// The CPU time a process used so far (user and system), in ms.
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // the fields after the command's name, which ends at the last ')'
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // The process id and name are already cut off, so the first field read here is number 3, the
    // state. Fields 14 and 15 are user and system time in clock ticks.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    // At 100 ticks a second, 37 ticks are 370 ms. One tick is then 10 ms, so a cost per message
    // only means something averaged over many messages.
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// For a line such as "VmRSS:   5120 kB" the number is parsed right after the colon: atol skips the
// blanks and stops before the unit, giving 5120. A field that is not there gives 0.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

long rssKiB(pid_t pid) {
    return statusKiB(pid, "VmRSS");
}

// A new row in the history, or none for `quiet`.
std::vector<e2e::Row> settle(e2e::WispelCopy& copy, int wanted, std::chrono::seconds quiet,
                             std::chrono::seconds limit, double* cpuAtEnd = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Asks the running copy for its count only; the full history is fetched once, at the end. Any
    // CPU the copy spends answering falls within the figure burst reports.
    auto incoming = [&] { return copy.command({{"cmd", "count"}})["incoming"].toInt(); };
    int seen = incoming();
    auto lastChange = std::chrono::steady_clock::now();
    // Ends on whichever comes first: enough rows, the overall limit, or a quiet period without a
    // new row. Callers must therefore check how many rows they really got.
    while (seen < wanted && std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - lastChange < quiet) {
        std::this_thread::sleep_for(100ms);
        const int now = incoming();
        if (now != seen) {
            seen = now;
            // Each change restarts the quiet period, so a slow but steady arrival is not cut off
            // before the limit.
            lastChange = std::chrono::steady_clock::now();
        }
    }
    // Read before the history is fetched, so that the cost of handing over all rows is not charged
    // to the messages.
    if (cpuAtEnd)
        *cpuAtEnd = cpuMs(copy.pid());
    return copy.history();
}

// memory: the burst only measures the copy's memory before and after.
void burst(const lab::Lab& lab, const std::string& program, const char* family, int each,
           bool memory = false) {
    // Must not exceed 10: a sender is recognised later by the last digit of its name, and BURST10
    // would be taken for BURST0.
    constexpr int kSenders = 10;
    e2e::WispelCopy c(lab, lab.host(1), program,
                      e2e::CopyOptions{"WEC", kGroup, family, "ClearOldMsg=0", {}, {}});
    if (!c.ready()) {
        std::printf("burst %s: the copy did not start\n%s\n", family, c.log().c_str());
        return;
    }
    long rssIdle = 0, anonIdle = 0;
    if (memory) {
        std::this_thread::sleep_for(3s); // settled after its start
        rssIdle = rssKiB(c.pid());
        anonIdle = statusKiB(c.pid(), "RssAnon");
    }
    std::atomic<int> sent{0};
    long long firstAt = 0;
    // Taken before the warm-ups, so their cost is included while the divisor counts burst rows
    // only: with 200 messages per sender, the work of 2,010 messages is spread over 2,000.
    const double cpuBefore = cpuMs(c.pid());
    const long long udpBefore = udpReceiveDrops(lab, lab.host(1));
    // A string holding one real NUL byte. Appending the literal "\0" instead would add nothing, as
    // it reads as an empty C string.
    const std::string nul(1, '\0');
    lab.inHost(lab.host(0), [&] {
        // Held by pointer so that a started node stays at its address while the vector grows. The
        // nodes live and end inside this host's block.
        std::vector<std::unique_ptr<netbios::Node>> nodes;
        for (int s = 0; s < kSenders; ++s) {
            const std::string name = "BURST" + std::to_string(s);
            nodes.push_back(std::make_unique<netbios::Node>(senderConfig(name)));
            nodes.back()->start();
            // the name resolved before the clock starts
            nodes.back()->writeMailslot("WEC", "\\MAILSLOT\\MESSNGR",
                                        name + nul + "WEC" + nul + "warm-up" + nul);
        }
        // Gives the warm-ups time to get through before the burst starts.
        std::this_thread::sleep_for(500ms);
        // Taken before the threads exist, so their start-up counts towards the time to the last
        // row.
        firstAt = nowNs();
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([&, s] {
                const std::string name = "BURST" + std::to_string(s);
                for (int i = 0; i < each; ++i) {
                    // a few hundred bytes, as ordinary messages are
                    const std::string text =
                        "burst " + std::to_string(i) + " " + std::string(200, char('a' + s));
                    // Sender, recipient and text each end in a NUL, followed by one more NUL-ended
                    // field. The number after "burst " in the text is what the order check reads
                    // back.
                    const std::string data =
                        name + nul + "WEC" + nul + text + nul + "46009," + std::to_string(i) + nul;
                    if (nodes[std::size_t(s)]->writeMailslot("WEC", "\\MAILSLOT\\MESSNGR", data) ==
                        netbios::WriteStatus::Ok)
                        ++sent;
                }
            });
        for (std::thread& t : senders)
            t.join();
    });
    const int total = kSenders * each;
    double cpuAfter = 0;
    // The warm-ups arrive as rows too, so they are part of the number waited for: 2,010 with 200
    // messages per sender. Waiting stops after 15 s without a new row, or 180 s in all.
    const std::vector<e2e::Row> rows = settle(c, total + kSenders, 15s, 180s, &cpuAfter);
    int recorded = 0, outOfOrder = 0;
    long long lastAt = 0;
    int next[kSenders] = {};
    for (const e2e::Row& r : rows) {
        // Leaves out the warm-ups, whose text lacks the word, and rows that are not incoming.
        if (r.status != Incoming || !r.text.contains("burst "))
            continue;
        ++recorded;
        lastAt = std::max(lastAt, r.at);
        // BURST7 gives 7; a last character that is no digit gives -1. Such a row still counts as
        // recorded but takes no part in the order check.
        const int s = r.peer.back().digitValue();
        if (s < 0 || s >= kSenders)
            continue;
        // From "burst 42 aaa..." the part after the word is "42 aaa...", and its first
        // blank-separated piece gives 42.
        const int seq = r.text.mid(r.text.indexOf("burst ") + 6).section(' ', 0, 0).toInt();
        // Only a step backwards counts. For 0, 1, 3, 2 the 3 sets the next expected number to 4,
        // so the 2 is one row out of order. A gap alone counts nothing here; it shows in the
        // number recorded.
        if (seq < next[s])
            ++outOfOrder;
        next[s] = seq + 1;
    }
    const bool nt = std::string(family) == "nt";
    if (memory) {
        std::this_thread::sleep_for(10s);
        const long rssAfter = rssKiB(c.pid());
        const double addedMiB = double(rssAfter - rssIdle) / 1024;
        std::printf("burst %s: %d recorded; RSS %ld KiB idle, %ld KiB 10 s after (anonymous "
                    "%ld KiB, then %ld KiB)\n",
                    family, recorded, rssIdle, rssAfter, anonIdle, statusKiB(c.pid(), "RssAnon"));
        // The allowance grows with the burst: 1,000 messages may leave 1.2 MiB, about 1,229 KiB,
        // above idle. All rows must also be there, or lost messages would make the memory look
        // better.
        bench::row(
            bench::format("RSS 10 s after a burst of %d, %s family", total, nt ? "NT" : "9x"),
            bench::format("%+.1f MiB (%.1f MiB after, %d rows)", addedMiB, double(rssAfter) / 1024,
                          recorded),
            bench::format("idle %.1f MiB", double(rssIdle) / 1024),
            "back to idle plus at most 1.2 MiB per 1,000 rows",
            recorded == total && addedMiB <= 1.2 * total / 1000.0);
        c.quit();
        return;
    }
    const long long udpDrops = udpReceiveDrops(lab, lab.host(1)) - udpBefore;
    // With nothing recorded the cost is set to 0 to avoid dividing by zero; the goal below asks
    // for at least one row, so that 0 does not pass.
    const double cpuPerMessage = recorded ? (cpuAfter - cpuBefore) / recorded : 0;
    std::printf("burst %s: CPU per message received: %.3f ms\n", family, cpuPerMessage);
    const double seconds = recorded ? double(lastAt - firstAt) / 1e9 : 0;
    std::printf("burst %s: %d from %d senders, %d sent, %d recorded (%d out of order), last "
                "after %.2f s; UDP receive-buffer drops in the copy's host: %lld\n%s",
                family, total, kSenders, sent.load(), recorded, outOfOrder, seconds, udpDrops,
                linesWith(c.log(), " full").c_str());
    // Both comparisons matter: if only 1,990 of 2,000 sends succeeded and all of those were
    // recorded, the first would hold and the second would still miss the goal.
    bench::row(bench::format("burst of %d mailslot messages from %d senders, %s family", total,
                             kSenders, nt ? "NT" : "9x"),
               bench::format("%d recorded (%d out of order), the last after %.1f s", recorded,
                             outOfOrder, seconds),
               bench::format("%d sent", sent.load()),
               "all recorded, in order per sender, the last within 10 s",
               recorded == sent.load() && sent.load() == total && outOfOrder == 0 && seconds <= 10);
    bench::row(bench::format("CPU per message received, %s family", nt ? "NT" : "9x"),
               bench::format("%.3f ms", cpuPerMessage),
               bench::format("%.0f ms over %d messages", cpuAfter - cpuBefore, recorded),
               "at most 0.3 ms", recorded > 0 && cpuPerMessage <= 0.3);
    c.quit();
}

// One run: `count` sends from one sender node, released together.
struct SendRun {
    // In milliseconds, over every send of the run, failed ones included.
    double slowest = 0, median = 0;
    int failed = 0;
    long long overflows = 0;
};

SendRun sendAtOnce(const lab::Lab& lab, int count) {
    SendRun run;
    const long long overflowsBefore = listenOverflows(lab, lab.host(1));
    // Each thread writes only its own element, so no lock is needed.
    std::vector<double> ms(std::size_t(count), -1);
    lab.inHost(lab.host(0), [&] {
        netbios::Node node(senderConfig("SENDERS"));
        node.start();
        // This adds one row per run, which the caller allows for by waiting for count + 1.
        node.sendMessage("WEC", "", "warm-up"); // the name resolved before the clock starts
        std::mutex m;
        std::condition_variable go;
        bool started = false;
        std::vector<std::thread> threads;
        std::atomic<int> bad{0};
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                {
                    std::unique_lock lock(m);
                    // The condition also covers a thread that gets here after the release: it
                    // finds the flag set and goes on without waiting for a signal it missed.
                    go.wait(lock, [&] { return started; });
                }
                // Each send is timed from its own release, so waking up and taking the lock in
                // turn do not count.
                const long long t0 = nowNs();
                const auto status = node.sendMessage("WEC", "", "at once " + std::to_string(i));
                ms[std::size_t(i)] = double(nowNs() - t0) / 1e6;
                if (status != smb::SendStatus::Ok)
                    ++bad;
            });
        std::this_thread::sleep_for(200ms); // every thread waiting
        {
            std::lock_guard lock(m);
            started = true;
        }
        go.notify_all();
        for (std::thread& t : threads)
            t.join();
        run.failed = bad.load();
    });
    run.overflows = listenOverflows(lab, lab.host(1)) - overflowsBefore;
    std::sort(ms.begin(), ms.end());
    run.slowest = ms.back();
    // For an even count this is the upper of the two middle values: with 50 sends, the 26th. There
    // must be at least one send.
    run.median = ms[ms.size() / 2];
    return run;
}

void concurrentSends(const lab::Lab& lab, const std::string& program, int count, int runs) {
    e2e::WispelCopy c(lab, lab.host(1), program,
                      e2e::CopyOptions{"WEC", kGroup, "nt", "ClearOldMsg=0", {}, {}});
    if (!c.ready()) {
        std::printf("concurrent sends: the copy did not start\n%s\n", c.log().c_str());
        return;
    }
    std::vector<double> slowest;
    long long overflows = 0;
    int failed = 0, runsMet = 0, recorded = 0;
    // All runs go into the same copy, so its rows add up: with 50 sends, the third run waits for
    // 153 rows, 51 per run with the warm-up.
    for (int r = 0; r < runs; ++r) {
        const SendRun run = sendAtOnce(lab, count);
        // every message recorded (and its pop-up gone) before the next run
        const std::vector<e2e::Row> rows = settle(c, (count + 1) * (r + 1), 10s, 60s);
        int now = 0;
        for (const e2e::Row& row : rows)
            now += row.status == Incoming && row.text.contains("at once ");
        // The count so far covers earlier runs too; taking off the previous total leaves this
        // run's own messages.
        const int got = now - recorded;
        recorded = now;
        std::printf("%d net sends at once, run %d: median answer %.1f ms, slowest %.1f ms, %d "
                    "failed, %d recorded, listen overflows %lld\n",
                    count, r + 1, run.median, run.slowest, run.failed, got, run.overflows);
        slowest.push_back(run.slowest);
        overflows += run.overflows;
        failed += run.failed;
        // A run passes only if its messages were also all recorded; quick answers alone are not
        // enough.
        if (run.slowest <= 300 && run.overflows == 0 && run.failed == 0 && got == count)
            ++runsMet;
    }
    std::sort(slowest.begin(), slowest.end());
    bench::row(bench::format("%d net sends at once into one copy (%d runs)", count, runs),
               bench::format("slowest answer %.0f ms (median of runs), %.0f ms (worst); %lld "
                             "overflows, %d failed",
                             slowest[slowest.size() / 2], slowest.back(), overflows, failed),
               bench::format("%d sent, %d recorded", count * runs, recorded),
               "all answered within 0.3 s, no overflow", runsMet == runs);
    c.quit();
}

// A mailslot send to a name nobody has, as the program sends one: against
// nmblookup's own look-up of such a name. Then sends all at once to one such
// name: they should share the one look-up and fail together, not one after
// another.
void absentName(const lab::Lab& lab, int count) {
    // Each measurement asks for a different absent name, NOBODYHERE0 to NOBODYHERE3, so that
    // nothing remembered from one look-up can shorten the next.
    double mailslot = 0, single = 0, slowest = 0;
    int failedAsExpected = 0;
    bool mailslotFailed = false;
    lab.inHost(lab.host(0), [&] {
        netbios::Node node(senderConfig("ASKER"));
        node.start();
        long long t0 = nowNs();
        mailslotFailed = node.writeMailslot("NOBODYHERE0", "\\MAILSLOT\\MESSNGR", "x") ==
                         netbios::WriteStatus::NameNotFound;
        mailslot = double(nowNs() - t0) / 1e6;
        t0 = nowNs();
        node.sendMessage("NOBODYHERE1", "", "alone");
        single = double(nowNs() - t0) / 1e6;
        std::vector<std::thread> threads;
        std::atomic<int> notFound{0};
        // One start time serves all threads, so the result is the time until the last send has
        // failed, thread start-up included.
        t0 = nowNs();
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&] {
                if (node.sendMessage("NOBODYHERE2", "", "queued") != smb::SendStatus::Ok)
                    ++notFound;
            });
        for (std::thread& t : threads)
            t.join();
        slowest = double(nowNs() - t0) / 1e6;
        failedAsExpected = notFound.load();
    });
    // nmblookup as the lab's clients run it, timed from here.
    const std::string conf = lab.clientConf(lab.host(0), "ASKER", kGroup);
    const long long n0 = nowNs();
    // The part after # selects the name's type. The time taken includes starting the process in
    // the host, unlike the sends above, which use a node already running.
    const auto r =
        lab.exec(lab.host(0), {"nmblookup", "-s", conf, "-B", lab.broadcast(), "NOBODYHERE3#03"},
                 lab::Ms(10000));
    const double nmblookup = double(nowNs() - n0) / 1e6;
    // Judged by the tool's message and used only for a remark in the printed line; it does not
    // affect the goal.
    const bool nmbFound = r.out.find("failed to find") == std::string::npos;
    std::printf("a mailslot send to a name nobody has: failed after %.0f ms (%s); nmblookup of "
                "such a name: %.0f ms%s\n",
                mailslot, mailslotFailed ? "not found" : "NOT the expected failure", nmblookup,
                nmbFound ? " (it did not report the name missing)" : "");
    // Three tries of 0.25 s make 0.75 s, which leaves 0.15 s for everything else. A send that
    // fails for another reason misses the goal however quick it is.
    bench::row("a mailslot send to a name nobody has",
               bench::format("fails after %.2f s", mailslot / 1000),
               bench::format("nmblookup %.2f s", nmblookup / 1000),
               "one broadcast look-up (3 tries of 0.25 s, at most 0.9 s)",
               mailslotFailed && mailslot <= 900);
    std::printf("%d sends at once to a name nobody answers: all done after %.0f ms (one alone: "
                "%.0f ms), %d failed as they should\n",
                count, slowest, single, failedAsExpected);
    // If one send alone takes 800 ms, all 25 must be done within 1.6 s; one look-up after another
    // would take about 20 s.
    bench::row(bench::format("%d sends at once to one computer that does not answer", count),
               bench::format("all failed after %.2f s", slowest / 1000),
               bench::format("one alone %.2f s", single / 1000),
               "they share one look-up (under twice one alone)",
               failedAsExpected == count && slowest < 2 * single);
}

} // namespace

// The exit status is 0 even when a goal is missed or the lab cannot be used; the outcome is in the
// printed rows.
int main(int argc, char** argv) {
    if (std::string why = lab::unavailableReason(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    const int each = argc > 1 ? std::atoi(argv[1]) : 200;
    const int concurrent = argc > 2 ? std::atoi(argv[2]) : 50;
    const std::string program = std::string(WISPEL_BINARY_DIR) + "/wispel";
    lab::Lab lab(2);
    for (const char* family : {"nt", "9x"}) {
        burst(lab, program, family, each);
        // Always 100 messages from each of ten senders, whatever the command line says, as the
        // memory figure is meant for a burst of 1,000.
        burst(lab, program, family, 100, true);
    }
    // Five runs, so the median of their slowest answers is a true middle value, the third.
    concurrentSends(lab, program, concurrent, 5);
    absentName(lab, 25);
    return 0;
}
