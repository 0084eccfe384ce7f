// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/smb/browse_client.h"

#include "winapi/codepage.h"
#include "winapi/deadline.h"
#include "winapi/libexec.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/platform.h"
#include "winapi/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace smbbrowse {
namespace {

using os::Clock;

constexpr const char* kHelperName = "wispel-smbbrowse";
// How long a helper told to end may take to go (it removes its folder).
constexpr std::chrono::milliseconds kEndGrace{2000};

struct Helper {
    pid_t pid = -1;
    os::UniqueFd fd; // our end of its standard input and output
    Identity identity;
    std::string buffer; // what it wrote past the lines taken so far
};

struct State {
    std::mutex mutex;                // one call at a time; guards everything here
    std::condition_variable changed; // wakes the idle watch
    HelperOptions options;
    Helper helper;
    std::atomic<pid_t> running{-1}; // helper.pid, read without the lock
    Clock::time_point lastUse;
    bool watching = false;
    bool toldMissing = false;
};

State& state() {
    // Never destroyed: a worker may still be in a call while the process ends.
    static State* s = new State;
    return *s;
}

// The helper on a socket pair as its standard input and output, with
// nothing else of ours open in it (its standard error is ours).
bool start(Helper& h, const std::string& path, const Identity& id) {
    pid_t pid = -1;
    os::UniqueFd ours;
    const int rc = os::spawnOnSocketPair({path, id.workgroup, id.computerName, id.oemPage}, true,
                                         nullptr, &pid, &ours);
    if (rc != 0) {
        std::fprintf(stderr, "wispel: the browse helper %s does not start: %s\n", path.c_str(),
                     std::strerror(rc));
        return false;
    }
    h.pid = pid;
    h.fd = std::move(ours);
    h.identity = id;
    h.buffer.clear();
    return true;
}

// Ends the helper and reaps it: gently by the end of its input, else (or
// when that takes too long) by signals.
void end(State& s, bool gently) {
    Helper& h = s.helper;
    if (h.pid < 0)
        return;
    if (gently)
        shutdown(h.fd.get(), SHUT_WR);
    else
        kill(h.pid, SIGTERM); // it still removes its folder
    // Gone when its end of the socket closes; what it still writes is dropped.
    // The wait is by the grace's deadline, not per read: a helper that keeps
    // writing is killed when the grace is over.
    const auto deadline = Clock::now() + kEndGrace;
    for (char sink[4096];;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{h.fd.get(), POLLIN, 0};
        int r = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            kill(h.pid, SIGKILL);
            break;
        }
        ssize_t n = read(h.fd.get(), sink, sizeof sink);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
    int status = 0;
    while (waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
    }
    h = Helper{};
    s.running = -1;
}

// Ends a helper idle for the idle limit. Sleeps without a timeout while no
// helper runs, so an idle program is not woken.
void watchIdle(State& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.helper.pid < 0) {
            s.changed.wait(lock);
            continue;
        }
        const auto due = s.lastUse + s.options.idleLimit;
        if (Clock::now() >= due)
            end(s, true);
        else
            s.changed.wait_until(lock, due);
    }
}

void endAtExit() {
    State& s = state();
    if (s.mutex.try_lock()) {
        end(s, true);
        s.mutex.unlock();
    } else if (pid_t pid = s.running; pid > 0) {
        // A worker is in a call: the helper goes, whoever reaps it.
        kill(pid, SIGTERM);
    }
}

// Called with the lock held.
void startWatch(State& s) {
    if (s.watching)
        return;
    s.watching = true;
    // Signals for the process go to the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread watch([&s] {
        pthread_setname_np(pthread_self(), "browse-idle");
        watchIdle(s);
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    watch.detach();
    std::atexit(endAtExit);
}

enum class Outcome { Listed, Nothing, Broken };

// One answer, up to its end line, before the deadline. *why says what was
// wrong with a broken one.
Outcome readAnswer(Helper& h, Clock::time_point deadline, std::vector<Entry>& raw,
                   const char** why) {
    char chunk[65536];
    for (;;) {
        std::size_t at = 0;
        for (std::size_t nl; (nl = h.buffer.find('\n', at)) != std::string::npos; at = nl + 1) {
            Entry e;
            const wire::Answer kind =
                wire::parseAnswer(std::string_view(h.buffer).substr(at, nl - at), &e);
            switch (kind) {
            case wire::Answer::Entry:
                if (raw.size() >= wire::kMaxRawEntries) {
                    *why = "too many entries";
                    return Outcome::Broken;
                }
                raw.push_back(std::move(e));
                break;
            case wire::Answer::Ok:
            case wire::Answer::None:
                if (nl + 1 != h.buffer.size()) {
                    *why = "more than one answer";
                    return Outcome::Broken;
                }
                if (kind == wire::Answer::None && !raw.empty()) {
                    *why = "entries before no list";
                    return Outcome::Broken;
                }
                h.buffer.clear();
                return kind == wire::Answer::Ok ? Outcome::Listed : Outcome::Nothing;
            case wire::Answer::Bad:
                *why = "a malformed line";
                return Outcome::Broken;
            }
        }
        h.buffer.erase(0, at);
        if (h.buffer.size() > wire::kMaxAnswerLine) {
            *why = "a line too long";
            return Outcome::Broken;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            *why = "no answer in time";
            return Outcome::Broken;
        }
        if (!netbios::sock::waitReadable(h.fd.get(), left))
            continue; // the deadline decides
        ssize_t n = read(h.fd.get(), chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            *why = "it ended";
            return Outcome::Broken;
        }
        h.buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::vector<Entry>> ask(const std::string& request,
                                      std::optional<Clock::time_point> notAfter = std::nullopt) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (notAfter && Clock::now() >= *notAfter)
        return std::nullopt;
    const Identity id = identity();
    if (s.helper.pid >= 0 && !(s.helper.identity == id))
        end(s, true); // the names it browses with changed
    if (s.helper.pid < 0) {
        std::string looked, path = os::findHelper(kHelperName, s.options.path, &looked);
        if (path.empty()) {
            if (!std::exchange(s.toldMissing, true))
                std::fprintf(stderr, "wispel: no browse lists: %s is missing (looked for %s)\n",
                             kHelperName, looked.c_str());
            return std::nullopt;
        }
        if (!start(s.helper, path, id))
            return std::nullopt;
        s.running = s.helper.pid;
        startWatch(s);
    }
    std::vector<Entry> raw;
    const char* why = "it does not take requests";
    // A helper that takes no request within the answer's limit is as broken
    // as one that does not answer.
    const auto deadline = Clock::now() + s.options.answerLimit;
    Outcome outcome = netbios::sock::sendAll(s.helper.fd.get(), request, s.options.answerLimit)
                          ? readAnswer(s.helper, deadline, raw, &why)
                          : Outcome::Broken;
    if (outcome == Outcome::Broken) {
        std::fprintf(stderr, "wispel: the browse helper is ended: %s\n", why);
        end(s, false);
    }
    s.lastUse = Clock::now();
    s.changed.notify_all();
    lock.unlock();
    if (outcome != Outcome::Listed)
        return std::nullopt;
    return cleanList(raw);
}

bool hasControlBytes(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

Identity identity() {
    const platform::Config& p = platform::config();
    return {codepage::toUtf8(p.workgroup, codepage::Page::Ansi),
            codepage::toUtf8(p.computerName, codepage::Page::Ansi),
            codepage::name(codepage::Page::Oem),
            {}};
}

std::vector<Entry> cleanList(const std::vector<Entry>& utf8Entries) {
    std::vector<Entry> out;
    std::set<std::string> seen;
    for (const Entry& e : utf8Entries) {
        if (out.size() >= kMaxEntries)
            break;
        if (e.name.empty() || hasControlBytes(e.name))
            continue;
        std::string oem = codepage::fromUtf8(e.name, codepage::Page::Oem);
        if (oem.size() > kMaxNameBytes)
            continue;
        if (!seen.insert(codepage::upper(oem, codepage::Page::Oem)).second)
            continue;
        std::string comment = e.comment.substr(0, kMaxCommentBytes * 4);
        for (char& c : comment)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        comment = codepage::fromUtf8(comment, codepage::Page::Ansi);
        if (comment.size() > kMaxCommentBytes)
            comment.resize(kMaxCommentBytes);
        out.push_back({codepage::fromUtf8(e.name, codepage::Page::Ansi), comment});
    }
    return out;
}

std::optional<std::vector<Entry>> listGroups() {
    return ask("G\n");
}

std::optional<std::vector<Entry>> listComputers(const std::string& group,
                                                std::optional<Clock::time_point> notAfter) {
    std::string utf8 = codepage::toUtf8(group, codepage::Page::Ansi);
    // Longer is no NetBIOS name, and the request stays bounded.
    if (utf8.empty() || utf8.size() > wire::kMaxRawName)
        return std::nullopt;
    return ask("C " + wire::hex(utf8) + "\n", notAfter);
}

void setHelperOptions(const HelperOptions& options) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    end(s, true);
    s.options = options;
    s.toldMissing = false;
    s.changed.notify_all();
}

int helperPid() {
    return state().running;
}

} // namespace smbbrowse
