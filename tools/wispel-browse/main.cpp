// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-browse: the network neighbourhood through the same calls the
// program makes (WNetOpenEnumA and friends, gethostbyname, gethostbyaddr).
//
//   wispel-browse                 one pass: the groups and their computers
//   wispel-browse --serve         our node runs (announces itself, hears the
//                                 others); commands on standard input, one a
//                                 line: scan, name NAME, addr IP, quit. The
//                                 end of the input, SIGTERM and SIGINT end it
//                                 too, with the goodbye announcement
//
// Output is UTF-8, one line per record, fields split by TAB:
//   group    TAB NAME
//   computer TAB GROUP TAB NAME TAB COMMENT
//   end      TAB milliseconds of the pass   (or: nonetwork TAB milliseconds)
//   address  TAB NAME TAB IP                (or: noaddress TAB NAME)
//   hostname TAB IP TAB NAME                (or: noname TAB IP)
#include "winapi/codepage.h"
#include "winapi/mpr.h"
#include "winapi/node/node.h"
#include "winapi/wsock32.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Record {
    NETRESOURCEA raw{};
    std::string remote, comment, provider;
};

// The program's enumeration routine: 1024 entries into 32 KiB at a time.
std::optional<std::vector<Record>> enumerate(NETRESOURCEA* parent, DWORD type, DWORD usage) {
    HANDLE h = nullptr;
    if (WNetOpenEnumA(RESOURCE_GLOBALNET, type, usage, parent, &h) != NO_ERROR)
        return std::nullopt;
    std::vector<Record> out;
    alignas(NETRESOURCEA) static thread_local char buffer[32768];
    for (;;) {
        DWORD count = 1024, size = sizeof buffer;
        DWORD r = WNetEnumResourceA(h, &count, buffer, &size);
        if (r != NO_ERROR)
            break;
        auto* items = reinterpret_cast<NETRESOURCEA*>(buffer);
        for (DWORD i = 0; i < count; ++i) {
            Record rec;
            rec.raw = items[i];
            rec.remote = items[i].lpRemoteName ? items[i].lpRemoteName : "";
            rec.comment = items[i].lpComment ? items[i].lpComment : "";
            rec.provider = items[i].lpProvider ? items[i].lpProvider : "";
            out.push_back(std::move(rec));
        }
    }
    WNetCloseEnum(h);
    return out;
}

NETRESOURCEA view(Record& r) {
    NETRESOURCEA n = r.raw;
    n.lpLocalName = nullptr;
    n.lpRemoteName = r.remote.data();
    n.lpComment = r.comment.data();
    n.lpProvider = r.provider.data();
    return n;
}

std::string utf8(const std::string& ansi) {
    return codepage::toUtf8(ansi, codepage::Page::Ansi);
}

void scan() {
    auto start = std::chrono::steady_clock::now();
    auto ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    auto providers = enumerate(nullptr, RESOURCETYPE_ANY, 0);
    if (!providers || providers->empty()) {
        std::printf("nonetwork\t%lld\n", static_cast<long long>(ms()));
        std::fflush(stdout);
        return;
    }
    for (Record& p : *providers) {
        NETRESOURCEA pv = view(p);
        auto groups = enumerate(&pv, RESOURCETYPE_ANY, 0);
        if (!groups)
            continue;
        for (Record& g : *groups) {
            std::printf("group\t%s\n", utf8(g.remote).c_str());
            NETRESOURCEA gv = view(g);
            auto computers = enumerate(&gv, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER);
            for (const Record& c : computers.value_or(std::vector<Record>{})) {
                std::string name = c.remote.rfind("\\\\", 0) == 0 ? c.remote.substr(2) : c.remote;
                std::printf("computer\t%s\t%s\t%s\n", utf8(g.remote).c_str(), utf8(name).c_str(),
                            utf8(c.comment).c_str());
            }
        }
    }
    std::printf("end\t%lld\n", static_cast<long long>(ms()));
    std::fflush(stdout);
}

void lookUpName(const std::string& nameUtf8) {
    std::string ansi = codepage::fromUtf8(nameUtf8, codepage::Page::Ansi);
    WSADATA data;
    WSAStartup(2, &data);
    hostent* h = gethostbyname(ansi.c_str());
    if (h && h->h_addr_list[0]) {
        auto b = reinterpret_cast<unsigned char*>(h->h_addr_list[0]);
        std::printf("address\t%s\t%u.%u.%u.%u\n", nameUtf8.c_str(), b[0], b[1], b[2], b[3]);
    } else {
        std::printf("noaddress\t%s\n", nameUtf8.c_str());
    }
    WSACleanup();
    std::fflush(stdout);
}

void lookUpAddress(const std::string& ip) {
    auto a = inet_addr(ip.c_str());
    WSADATA data;
    WSAStartup(2, &data);
    hostent* h = gethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET);
    if (h)
        std::printf("hostname\t%s\t%s\n", ip.c_str(), utf8(h->h_name).c_str());
    else
        std::printf("noname\t%s\n", ip.c_str());
    WSACleanup();
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode.empty()) {
        scan();
        return 0;
    }
    if (mode != "--serve" || argc > 2) {
        std::fprintf(stderr, "usage: wispel-browse [--serve]\n");
        return 2;
    }
    // Signals are taken by sigwait below, on this thread only.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    netbios::Node& node = netbios::Node::process();
    std::printf("ready\t%s\n", utf8(node.config().computerName).c_str());
    std::fflush(stdout);
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            if (line == "scan")
                scan();
            else if (line.rfind("name ", 0) == 0)
                lookUpName(line.substr(5));
            else if (line.rfind("addr ", 0) == 0)
                lookUpAddress(line.substr(5));
        }
        kill(getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&ending, &signal);
    node.stop();
    std::printf("stopped\n");
    std::fflush(stdout);
    return 0;
}
