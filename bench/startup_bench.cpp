// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, idle memory and idle wake-ups of the real program against a bare
// Qt window of the same size built with the same flags (bare_window), on the
// namespace lab (root; not part of ctest), under Xvfb when it is installed and
// on the offscreen platform otherwise.
//
// Start-up: from just before the exec to the first frame the program reports
// (WISPEL_REPORT_FIRST_FRAME), both started alternately in pairs; the medians
// and the median of the pairs' ratios. Idle: after a settling time, VmRSS and
// the context switches of all threads over a window of seconds. For
// comparison, the same figures of a window of the same kinds of widgets with
// nothing behind them (widgets_window): what Qt Widgets and fonts cost alone.
//   build/bench/startup_bench [pairs] [idle pairs] [idle seconds]
#include "bench_table.h"
#include "lab/lab.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A started program: its stderr comes through a pipe, read for the first frame.
struct Started {
    pid_t pid = -1;
    int err = -1;
    long long execAt = 0;
    long long frameAt = 0;
    int width = 0, height = 0;
    std::string output;
};

struct Program {
    std::string dir;
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

// Forks on a thread inside the host's namespace and execs there, stamping the
// clock just before the fork.
Started launch(const lab::Lab& lab, const lab::Host& host, const Program& p) {
    std::vector<char*> argv, envp;
    for (const std::string& a : p.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : p.env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Started s;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return s;
    lab.inHost(host, [&] {
        s.execAt = nowNs();
        s.pid = fork();
        if (s.pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(fds[1], 2);
            if (chdir(p.dir.c_str()) != 0)
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    });
    close(fds[1]);
    s.err = fds[0];
    fcntl(s.err, F_SETFL, O_NONBLOCK);
    return s;
}

// Reads what the program wrote so far, waiting at most `wait` for more.
void drain(Started& s, std::chrono::milliseconds wait) {
    pollfd p{s.err, POLLIN, 0};
    if (poll(&p, 1, int(wait.count())) <= 0)
        return;
    char chunk[4096];
    ssize_t n;
    while ((n = read(s.err, chunk, sizeof chunk)) > 0)
        s.output.append(chunk, std::size_t(n));
}

bool waitFirstFrame(Started& s, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        drain(s, 20ms);
        const std::size_t at = s.output.find("first frame ");
        if (at != std::string::npos && s.output.find('\n', at) != std::string::npos) {
            std::istringstream line(s.output.substr(at + 12));
            char x = 0;
            line >> s.frameAt >> s.width >> x >> s.height;
            return true;
        }
        if (waitpid(s.pid, nullptr, WNOHANG) == s.pid) {
            s.pid = -1;
            return false;
        }
    }
    return false;
}

void stop(Started& s) {
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(s.pid, nullptr, WNOHANG) == s.pid) {
                s.pid = -1;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (s.pid > 0) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, nullptr, 0);
            s.pid = -1;
        }
    }
    if (s.err >= 0)
        close(s.err);
    s.err = -1;
}

// Times to the first frame of a and b, started one after the other in pairs,
// which of the two goes first alternating; pairs where either failed are left
// out and counted.
struct Pairs {
    std::vector<double> firstMs, secondMs, ratios;
    int failed = 0;
};

Pairs startInPairs(const lab::Lab& lab, const lab::Host& host, const Program& a, const Program& b,
                   int pairs) {
    Pairs out;
    for (int i = 0; i < pairs; ++i) {
        double ms[2] = {};
        bool ok = true;
        for (int k = 0; k < 2; ++k) {
            const bool isA = (k == 0) == (i % 2 == 0);
            Started s = launch(lab, host, isA ? a : b);
            ok = waitFirstFrame(s, 30s) && ok;
            ms[isA ? 0 : 1] = double(s.frameAt - s.execAt) / 1e6;
            stop(s);
            std::this_thread::sleep_for(200ms);
        }
        if (!ok) {
            ++out.failed;
            continue;
        }
        out.firstMs.push_back(ms[0]);
        out.secondMs.push_back(ms[1]);
        out.ratios.push_back(ms[0] / ms[1]);
    }
    return out;
}

long rssKiB(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Calls `each` with the folder of every thread of the process in /proc.
template <typename Each> void forEachThread(pid_t pid, Each each) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            each(std::atoi(e->d_name), tasks + "/" + e->d_name);
    closedir(d);
}

// Voluntary and involuntary context switches per thread.
std::map<int, long long> switches(pid_t pid) {
    std::map<int, long long> out;
    forEachThread(pid, [&](int tid, const std::string& task) {
        std::ifstream f(task + "/status");
        std::string line;
        long long n = 0;
        while (std::getline(f, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                n += std::atoll(line.c_str() + line.find(':') + 1);
        out[tid] = n;
    });
    return out;
}

// The processes the program started, from the children list of each thread.
std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> out;
    forEachThread(pid, [&](int, const std::string& task) {
        std::ifstream f(task + "/children");
        pid_t child = 0;
        while (f >> child)
            out.push_back(child);
    });
    return out;
}

// Its name and where it sleeps (the kernel function and the system call
// number), to tell which thread wakes.
std::string threadName(pid_t pid, int tid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    std::string name, wchan, syscall;
    std::ifstream(task + "/comm") >> name;
    std::ifstream(task + "/wchan") >> wchan;
    std::ifstream(task + "/syscall") >> syscall;
    return name + "[" + wchan + " sys " + syscall + "]";
}

struct Idle {
    double rss = 0, wakeups = 0;
    double childRss = 0; // the program's child processes (the browse helper), if running
    int threads = 0;
    std::string busiest; // the threads that woke most, with their rates
};

Idle idle(Started& s, std::chrono::seconds settle, std::chrono::seconds window) {
    Idle r;
    const auto until = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < until)
        drain(s, 100ms);
    const auto before = switches(s.pid);
    const long long t0 = nowNs();
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end)
        drain(s, 200ms); // this process' reads of the pipe happen only on output
    const auto after = switches(s.pid);
    const double seconds = double(nowNs() - t0) / 1e9;
    long long n = 0;
    std::vector<std::pair<long long, int>> perThread;
    for (const auto& [tid, count] : after) {
        auto b = before.find(tid);
        const long long d = count - (b == before.end() ? 0 : b->second);
        n += d;
        perThread.emplace_back(d, tid);
    }
    std::sort(perThread.rbegin(), perThread.rend());
    for (std::size_t i = 0; i < perThread.size() && i < 4 && perThread[i].first > 0; ++i)
        r.busiest += bench::format(" %s(%d) %.1f/s", threadName(s.pid, perThread[i].second).c_str(),
                                   perThread[i].second, double(perThread[i].first) / seconds);
    r.wakeups = double(n) / seconds;
    r.threads = int(after.size());
    r.rss = double(rssKiB(s.pid));
    for (pid_t child : children(s.pid))
        r.childRss += double(rssKiB(child));
    return r;
}

std::string copyInto(const std::string& dir, const std::string& program) {
    fs::create_directories(dir);
    const std::string target = dir + "/" + fs::path(program).filename().string();
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all);
    return target;
}

} // namespace

int main(int argc, char** argv) {
    if (std::string why = lab::unavailableReason(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
    const int idlePairs = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto window = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 10);
    const auto settle = 3s;

    lab::Lab lab(1);
    const lab::Host& host = lab.host(0);

    // The display: Xvfb in the lab host, or Qt's offscreen platform.
    std::unique_ptr<lab::Process> xvfb;
    std::string platform = "offscreen", display;
    if (access("/usr/bin/Xvfb", X_OK) == 0) {
        for (int n = 90; n < 120 && display.empty(); ++n)
            if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
                !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
                xvfb = lab.spawn(host,
                                 {"/usr/bin/Xvfb", ":" + std::to_string(n), "-nolisten", "tcp",
                                  "-screen", "0", "1280x1024x24"},
                                 {}, "xvfb.log");
                for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
                    std::this_thread::sleep_for(50ms);
                if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                    display = ":" + std::to_string(n);
                    platform = "xcb";
                } else {
                    xvfb.reset();
                    break;
                }
            }
    }

    const std::string base = lab.runDir() + "/startup";
    const std::string wispelDir = base + "/wispel", bareDir = base + "/bare";
    const std::string widgetsDir = base + "/widgets";
    const std::string wispelExe = copyInto(wispelDir, std::string(WISPEL_BINARY_DIR) + "/wispel");
    // The browse helper is found beside the program: the scan at start runs as usual.
    copyInto(wispelDir, std::string(WISPEL_BINARY_DIR) + "/wispel-smbbrowse");
    const std::string bareExe =
        copyInto(bareDir, std::string(WISPEL_BINARY_DIR) + "/bench/bare_window");
    const std::string widgetsExe =
        copyInto(widgetsDir, std::string(WISPEL_BINARY_DIR) + "/bench/widgets_window");
    std::ofstream(wispelDir + "/Wispel.ini", std::ios::binary)
        << "[Service]\r\nSound=0\r\nMinimizeX=0\r\n";
    fs::create_directories(base + "/run");
    chmod((base + "/run").c_str(), 0700);
    // The same environment for both; the program's own variables mean
    // nothing to the bare window.
    std::vector<std::string> env = {"QT_QPA_PLATFORM=" + platform,
                                    "WISPEL_REPORT_FIRST_FRAME=1",
                                    "WISPEL_COMPUTERNAME=BENCHSTART",
                                    "WISPEL_WORKGROUP=LABGRP",
                                    "WISPEL_WINDOWS_FAMILY=nt",
                                    "XDG_RUNTIME_DIR=" + base + "/run",
                                    "HOME=" + base,
                                    "PATH=/usr/bin:/bin",
                                    "LANG=C.UTF-8"};
    if (!display.empty())
        env.push_back("DISPLAY=" + display);

    Program wispel{wispelDir, {wispelExe}, env};
    // The program's size decides the bare window's (first start, not counted:
    // it also writes the program's settings and fills the page cache).
    Started first = launch(lab, host, wispel);
    if (!waitFirstFrame(first, 30s)) {
        std::printf("the program showed no frame:\n%s\n", first.output.c_str());
        stop(first);
        return 1;
    }
    stop(first);
    Program bare{
        bareDir, {bareExe, std::to_string(first.width), std::to_string(first.height)}, env};
    Program widgets{
        widgetsDir, {widgetsExe, std::to_string(first.width), std::to_string(first.height)}, env};
    for (const Program* p : {&bare, &widgets}) {
        Started warm = launch(lab, host, *p);
        if (!waitFirstFrame(warm, 30s)) {
            std::printf("%s showed no frame:\n%s\n", p->argv[0].c_str(), warm.output.c_str());
            stop(warm);
            return 1;
        }
        stop(warm);
    }

    const Pairs startPairs = startInPairs(lab, host, wispel, bare, pairs);
    const std::vector<double>& wispelMs = startPairs.firstMs;
    const std::vector<double>& bareMs = startPairs.secondMs;
    const std::vector<double>& ratios = startPairs.ratios;
    const int failed = startPairs.failed;
    const Pairs widgetsPairs = startInPairs(lab, host, widgets, bare, pairs);

    std::vector<double> wRss, bRss, wWake, bWake, rssRatio, gRss, gRatio, helperRss;
    int wThreads = 0, bThreads = 0;
    for (int i = 0; i < idlePairs; ++i) {
        Idle r[2];
        for (int k = 0; k < 2; ++k) {
            const bool isWispel = (k == 0) == (i % 2 == 0);
            Started s = launch(lab, host, isWispel ? wispel : bare);
            if (waitFirstFrame(s, 30s))
                r[isWispel ? 0 : 1] = idle(s, settle, window);
            stop(s);
        }
        {
            Started s = launch(lab, host, widgets);
            if (waitFirstFrame(s, 30s)) {
                const Idle g = idle(s, settle, 1s);
                gRss.push_back(g.rss);
                gRatio.push_back(g.rss / r[1].rss);
            }
            stop(s);
        }
        wRss.push_back(r[0].rss);
        helperRss.push_back(r[0].childRss);
        bRss.push_back(r[1].rss);
        rssRatio.push_back(r[0].rss / r[1].rss);
        wWake.push_back(r[0].wakeups);
        bWake.push_back(r[1].wakeups);
        wThreads = r[0].threads;
        std::printf("  idle pair %d: wispel%s; bare%s\n", i + 1, r[0].busiest.c_str(),
                    r[1].busiest.c_str());
        bThreads = r[1].threads;
    }

    std::printf("start-up on %s, window %dx%d, %d pairs (%d failed)\n",
                platform == "xcb" ? "Xvfb" : "offscreen", first.width, first.height, pairs, failed);
    std::printf("  wispel: median %.1f ms (min %.1f, max %.1f)\n", median(wispelMs),
                wispelMs.empty() ? 0 : *std::min_element(wispelMs.begin(), wispelMs.end()),
                wispelMs.empty() ? 0 : *std::max_element(wispelMs.begin(), wispelMs.end()));
    std::printf("  bare:   median %.1f ms (min %.1f, max %.1f)\n", median(bareMs),
                bareMs.empty() ? 0 : *std::min_element(bareMs.begin(), bareMs.end()),
                bareMs.empty() ? 0 : *std::max_element(bareMs.begin(), bareMs.end()));
    std::printf("  median of the pairs' ratios %.2f\n", median(ratios));
    std::printf("idle after %lld s, over %lld s, %d pairs\n", (long long)settle.count(),
                (long long)window.count(), idlePairs);
    std::printf("  wispel: RSS %.0f KiB, %.1f wake-ups/s, %d threads\n", median(wRss),
                median(wWake), wThreads);
    std::printf("  bare:   RSS %.0f KiB, %.1f wake-ups/s, %d threads\n", median(bRss),
                median(bWake), bThreads);
    std::printf("  the program's child processes (the browse helper) at the end of each window:");
    for (double kib : helperRss)
        std::printf(" %.0f KiB", kib);
    std::printf("\n");
    std::printf("widgets window: start-up median %.1f ms, median ratio to bare %.2f (%d failed); "
                "RSS %.0f KiB, %.2f times the bare window\n",
                median(widgetsPairs.firstMs), median(widgetsPairs.ratios), widgetsPairs.failed,
                median(gRss), median(gRatio));

    // The goals are against the window of the same kinds of widgets: what
    // Qt Widgets and fonts cost alone. The bare window is shown beside it.
    const bool haveWidgets = !widgetsPairs.ratios.empty() && !gRss.empty();
    const double startRatio = haveWidgets ? median(wispelMs) / median(widgetsPairs.firstMs) : 0;
    const double memRatio = haveWidgets ? median(wRss) / median(gRss) : 0;
    const std::string platformName = platform == "xcb" ? "Xvfb" : "offscreen";
    bench::row("start-up to the first frame (" + platformName + ", medians of " +
                   std::to_string(ratios.size()) + " pairs)",
               bench::format("%.0f ms, %.2f times", median(wispelMs), startRatio),
               haveWidgets ? bench::format("widgets window %.0f ms", median(widgetsPairs.firstMs))
                           : std::string("widgets window: no figures"),
               "at most 1.05 times the widgets window", haveWidgets && startRatio <= 1.05);
    bench::row("idle memory (VmRSS)",
               bench::format("%.1f MiB, %.2f times", median(wRss) / 1024, memRatio),
               haveWidgets ? bench::format("widgets window %.1f MiB", median(gRss) / 1024)
                           : std::string("widgets window: no figures"),
               "at most 1.05 times the widgets window", haveWidgets && memRatio <= 1.05);
    bench::info("the program's child processes at the end of the idle window",
                bench::format("%.1f MiB (the browse helper ends after 10 s without a call)",
                              median(helperRss) / 1024),
                "not counted in the program's memory above");
    bench::info("a bare Qt window of the same size",
                bench::format("%.0f ms; %.1f MiB (the program: %.2f and %.2f times it)",
                              median(bareMs), median(bRss) / 1024, median(ratios),
                              median(rssRatio)),
                "");
    // the receive worker's 100 ms check alone is 10 a second
    bench::row("idle wake-ups (context switches, all threads)",
               bench::format("%.1f /s", median(wWake)),
               bench::format("bare window %.1f /s", median(bWake)),
               "the 100 ms check only (10 /s above the bare window)",
               !wWake.empty() && median(wWake) - median(bWake) <= 10.5);
    return 0;
}
