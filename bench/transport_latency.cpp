// SPDX-License-Identifier: GPL-3.0-or-later
// Transport latency on the namespace lab (root; not part of ctest):
//   mailslot: WriteFile on host a to the message being readable from
//             \\.\mailslot\messngr of a 9x-family copy of ours on host b
//   net send: one NetMessageBufferSend call on host a, until the recipient
//             accepted the message: a Samba peer (host c) and our own
//             Messenger service (wispel-labpeer, host b)
// Prints the median, 10th and 90th percentile of each. The sender and the
// receiver are this program again, started in their hosts; they stamp
// CLOCK_MONOTONIC, which all namespaces share.
#include "bench_table.h"
#include "lab/lab.h"
#include "transport/UMsgGet.h"
#include "winapi/kernel32.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/netapi32.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Measures message latency by starting this program again as a receiver and a sender, and working
// from the lines they print. With no mode argument, main runs drive, which sets up three hosts,
// starts receive and then sendAll in them, and waits on their output. The mailslot path is timed
// across two processes, so its stamps are joined by sequence number afterwards, while a net send
// is timed inside the sender as one duration. The receiver must be ready before the sender starts,
// and it is stopped before our service takes over its host and name.
long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// --receive: 9x family; prints "got SEQ NS" for each message read.
int receive(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    msgsvc::startPlatform();
    const HANDLE mailslot = CreateMailslotA("\\\\.\\mailslot\\messngr", 0, 1000, nullptr);
    if (mailslot == INVALID_HANDLE_VALUE) {
        std::printf("error cannot create the mailslot\n");
        return 1;
    }
    // Printed once the mailslot exists, because drive holds the sender back until this line. The
    // flush matters: stdout that is not a terminal is fully buffered, and the waiting parent would
    // not see the line.
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD got = 0;
        // A read fails when the 1000 ms timeout given at creation passes without a message, so a
        // failure just means wait again. The loop has no exit of its own; drive ends the process.
        if (!ReadFile(mailslot, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            continue;
        // Stamped before splitting and printing, so that neither counts as latency.
        long long at = nowNs();
        QString text, originator, recipient;
        SplitDatagram(QByteArray(buffer.data(), static_cast<qsizetype>(got)), text, originator,
                      recipient);
        std::printf("got %s %lld\n", text.toStdString().c_str(), at);
        std::fflush(stdout);
    }
}

// Widens char by char, which is right for 7-bit ASCII alone; there is no decoding of other bytes.
std::u16string utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// --send M N TARGET...: M mailslot writes to the first target ("sent SEQ NS"),
// then N Net Sends to each further target ("took TARGET NS" or "fail TARGET STATUS").
int sendAll(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int m = std::atoi(argv[2]), n = std::atoi(argv[3]);
    const std::string mailslotTarget = argv[4];
    std::string path = "\\\\" + mailslotTarget + "\\mailslot\\messngr";
    // With m at 0 no mailslot is opened and h stays null, which passes the check below and skips
    // the close. The argument is still required, as net send targets start at argv[5].
    HANDLE h = m > 0 ? CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                     : nullptr;
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("error cannot open %s\n", path.c_str());
        return 1;
    }
    for (int i = 0; i < m; ++i) {
        std::string seq = std::to_string(i);
        // Built with char appends so that the NULs count in the size: for sequence 7 it is
        // 6+1+6+1+1+1+1+1 = 18 bytes. The sequence number is the message text, which the receiver
        // prints back as the key.
        std::string d =
            std::string("BENCHA") + '\0' + mailslotTarget + '\0' + seq + '\0' + "0" + '\0';
        DWORD written = 0;
        // Taken before the write, so the time spent inside WriteFile is part of the latency.
        long long t0 = nowNs();
        BOOL ok = WriteFile(h, d.data(), static_cast<DWORD>(d.size()), &written, nullptr);
        // A failed write is printed as "lost", which drive does not record, so it yields no sample
        // but still counts in the wanted total.
        std::printf("%s %s %lld\n", ok ? "sent" : "lost", seq.c_str(), t0);
        std::fflush(stdout);
        std::this_thread::sleep_for(10ms);
    }
    if (h)
        CloseHandle(h);

    HMODULE lib = LoadLibraryA("netapi32.dll");
    auto send =
        reinterpret_cast<NetMessageBufferSendFn>(GetProcAddress(lib, "NetMessageBufferSend"));
    if (!send) {
        std::printf("error no NetMessageBufferSend\n");
        return 1;
    }
    for (int t = 5; t < argc; ++t) {
        std::u16string name = utf16(argv[t]);
        for (int i = 0; i < n; ++i) {
            std::u16string text = utf16("latency " + std::to_string(i));
            long long t0 = nowNs();
            // The length is in bytes, not characters, and leaves out the terminator: "latency 7"
            // is 9 units, so 18 bytes.
            NET_API_STATUS s = send(nullptr, reinterpret_cast<LPCWSTR>(name.c_str()), nullptr,
                                    reinterpret_cast<const BYTE*>(text.data()),
                                    static_cast<DWORD>(text.size() * 2));
            long long t1 = nowNs();
            if (s == NERR_Success)
                std::printf("took %s %lld\n", argv[t], t1 - t0);
            else
                std::printf("fail %s %u\n", argv[t], static_cast<unsigned>(s));
            std::fflush(stdout);
            std::this_thread::sleep_for(5ms);
        }
    }
    FreeLibrary(lib);
    std::printf("done\n");
    return 0;
}

void report(const char* what, std::vector<double> ms, int wanted, double goal) {
    // Must come before the percentiles: with no samples, size() - 1 would wrap around and index
    // far outside the vector.
    if (ms.empty()) {
        std::printf("%-34s no samples (of %d)\n", what, wanted);
        bench::row(std::string("transport, ") + what, "no samples",
                   bench::format("%d sent", wanted), bench::format("median under %.0f ms", goal),
                   false);
        return;
    }
    std::sort(ms.begin(), ms.end());
    // Takes an actual sample by truncating the rank, without interpolation. For 200 sorted samples
    // the median is index 99 (99.5 cut), p10 index 19 and p90 index 179.
    auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    std::printf("%-34s median %7.3f ms  p10 %7.3f  p90 %7.3f  n=%zu/%d  goal < %.0f ms: %s\n", what,
                at(0.5), at(0.1), at(0.9), ms.size(), wanted, goal,
                at(0.5) < goal ? "met" : "MISSED");
    bench::row(std::string("transport, ") + what,
               bench::format("median %.1f ms, p90 %.1f ms", at(0.5), at(0.9)),
               bench::format("%zu of %d answered", ms.size(), wanted),
               bench::format("median under %.0f ms", goal), at(0.5) < goal);
}

int drive(const char* self) {
    if (auto why = lab::unavailableReason(); !why.empty()) {
        std::fprintf(stderr, "transport_latency: %s\n", why.c_str());
        return 1;
    }
    const int n = 200;
    // each of our pop-ups stays open until the capture closes it (one per
    // 100 ms), and the service holds at most 64 at once
    const int nOwn = 50;
    // Host 0 sends, host 1 is first the 9x receiver and later our service, and host 2 is the Samba
    // peer.
    lab::Lab net(3);
    lab::SambaPeer samba(net, net.host(2), "PEERC", "LABGRP");
    const lab::Args common = {"WISPEL_WORKGROUP=LABGRP", "QT_QPA_PLATFORM=offscreen"};
    auto env = [&](const char* name, const char* family) {
        lab::Args e = common;
        e.push_back(std::string("WISPEL_COMPUTERNAME=") + name);
        e.push_back(std::string("WISPEL_WINDOWS_FAMILY=") + family);
        return e;
    };
    auto rx = net.spawn(net.host(1), {self, "--receive"}, env("BENCHB", "9x"), "rx.log");
    if (!rx->waitLine([](const std::string& l) { return l == "ready"; }, 20s)) {
        std::fprintf(stderr, "receiver did not start:\n%s\n", rx->output().c_str());
        return 1;
    }
    auto tx = net.spawn(net.host(0),
                        {self, "--send", std::to_string(n), std::to_string(n), "BENCHB", "PEERC"},
                        env("BENCHA", "nt"), "tx.log");
    // An "error" line ends the wait as well, so a sender that gave up does not hold the run for
    // the full 300 s.
    if (!tx->waitLine([](const std::string& l) { return l == "done" || l.rfind("error", 0) == 0; },
                      300s)) {
        std::fprintf(stderr, "sender did not finish:\n%s\n", tx->output().c_str());
        return 1;
    }
    // Leaves the receiver time to read and print the last datagrams before it is stopped.
    std::this_thread::sleep_for(200ms);
    rx->stop();

    // our own Messenger service on host b (NT family) for the last round
    auto svc = net.spawn(net.host(1), {std::string(WISPEL_BINARY_DIR) + "/wispel-labpeer"},
                         env("BENCHB", "nt"), "svc.log");
    std::vector<double> own;
    std::size_t ownFails = 0;
    if (svc->waitLine([](const std::string& l) { return l.rfind("ready", 0) == 0; }, 20s)) {
        // Zero mailslot writes: the first BENCHB only fills the mailslot argument, and the second
        // is the net send target.
        auto tx2 =
            net.spawn(net.host(0), {self, "--send", "0", std::to_string(nOwn), "BENCHB", "BENCHB"},
                      env("BENCHA", "nt"), "tx2.log");
        // The result is not checked: whatever lines arrived by then are used, and a shortfall
        // shows in the sample count.
        tx2->waitLine([](const std::string& l) { return l == "done" || l.rfind("error", 0) == 0; },
                      300s);
        for (const auto& l : tx2->lines()) {
            std::istringstream s(l);
            std::string kind, target;
            long long v = 0;
            // Lines with fewer fields, such as "done", leave v at 0 and match neither kind below.
            s >> kind >> target >> v;
            if (kind == "took")
                own.push_back(v / 1e6);
            else if (kind == "fail")
                ++ownFails;
        }
    } else {
        std::fprintf(stderr, "wispel-labpeer did not start:\n%s\n", svc->output().c_str());
    }
    svc->stop();

    std::map<std::string, long long> sent;
    std::vector<double> mailslot, sambaSend;
    std::size_t sambaFails = 0;
    // The sender's lines go first, since the receiver's can only be matched once the map of send
    // times is filled. "sent" carries a clock reading, "took" a duration in nanoseconds.
    for (const auto& l : tx->lines()) {
        std::istringstream s(l);
        std::string kind, key;
        long long v = 0;
        s >> kind >> key >> v;
        if (kind == "sent")
            sent[key] = v;
        else if (kind == "took")
            sambaSend.push_back(v / 1e6);
        else if (kind == "fail")
            ++sambaFails;
    }
    for (const auto& l : rx->lines()) {
        std::istringstream s(l);
        std::string kind, key;
        long long v = 0;
        s >> kind >> key >> v;
        // The count check keeps operator[] from inserting a zero send time, which would turn the
        // whole clock reading into a latency. Sent at 1000000 and got at 1450000 gives 0.45 ms.
        if (kind == "got" && sent.count(key))
            mailslot.push_back((v - sent[key]) / 1e6);
    }
    std::printf("transport latency on the namespace lab, %d messages each\n", n);
    report("mailslot WriteFile -> readable (9x)", mailslot, n, 2);
    report("NetMessageBufferSend -> Samba", sambaSend, n, 10);
    report("NetMessageBufferSend -> our service", own, nOwn, 10);
    if (sambaFails || ownFails)
        std::printf("failed sends: Samba %zu, ours %zu\n", sambaFails, ownFails);
    // Missed goals and failed sends are reported in the text but leave the exit status at 0.
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--receive") == 0)
        return receive(argc, argv);
    // sendAll reads argv[2] to argv[4] unchecked, hence at least five arguments.
    if (argc >= 5 && std::strcmp(argv[1], "--send") == 0)
        return sendAll(argc, argv);
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0)
        return 1;
    // readlink does not terminate the string; the byte held back from its size leaves room for
    // this.
    self[len] = '\0';
    return drive(self);
}
