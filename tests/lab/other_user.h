// SPDX-License-Identifier: GPL-3.0-or-later
// Another local user's processes, for the tests of what such a user can do to
// the program's local sockets: a child process that runs as that user (so the
// kernel's peer credentials are really its), in the caller's network
// namespace or a lab host's, and ends with the object (or with the test
// process).
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lab {

// The account tests run other users' processes as.
inline constexpr uid_t kOtherUid = 65534; // nobody
inline constexpr gid_t kOtherGid = 65534;

inline socklen_t abstractAddress(const std::string& name, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), std::min(name.size(), sizeof a.sun_path - 2));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 +
                     std::min(name.size(), sizeof a.sun_path - 2));
}

class OtherUser {
public:
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;
    ~OtherUser() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pipe_ >= 0)
            ::close(pipe_);
    }
    // Up, with its sockets made (true), or failed (false).
    bool ready() const { return ready_; }

protected:
    // Runs body as uid/gid in a child, in the network namespace netns (a
    // path such as /run/netns/NAME) when one is given; body writes to the
    // pipe it is given, first one byte: 1 when it is ready, 0 when it failed
    // (10 s at most).
    template <class Body> OtherUser(uid_t uid, gid_t gid, const std::string& netns, Body body) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(p[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            char fail = 0;
            int ns = netns.empty() ? -1 : ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
            if ((!netns.empty() && (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)) ||
                ::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0) {
                (void)!::write(p[1], &fail, 1);
                ::_exit(1);
            }
            body(p[1]);
            ::_exit(0);
        }
        ::close(p[1]);
        pipe_ = p[0];
        char byte = 0;
        pollfd w{pipe_, POLLIN, 0};
        ready_ = pid_ > 0 && ::poll(&w, 1, 10000) == 1 && ::read(pipe_, &byte, 1) == 1 && byte == 1;
    }
    int pipe_ = -1;

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Binds every abstract name, takes every connection and counts the bytes it
// is sent; received() tells how many came so far.
class Squatter : public OtherUser {
public:
    Squatter(const std::vector<std::string>& names, uid_t uid = kOtherUid, gid_t gid = kOtherGid,
             const std::string& netns = {})
        : OtherUser(uid, gid, netns, [&names](int out) { serve(names, out); }) {}

    std::size_t received() {
        std::uint32_t n = 0;
        while (poll1(pipe_, 200) && ::read(pipe_, &n, sizeof n) == sizeof n)
            total_ += n;
        return total_;
    }

private:
    static bool poll1(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
    static void serve(const std::vector<std::string>& names, int out) {
        std::vector<pollfd> fds;
        for (const std::string& name : names) {
            int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            socklen_t len = abstractAddress(name, a);
            if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(s, 64) != 0) {
                char fail = 0;
                (void)!::write(out, &fail, 1);
                return;
            }
            fds.push_back({s, POLLIN, 0});
        }
        const std::size_t listeners = fds.size();
        char ok = 1;
        (void)!::write(out, &ok, 1);
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                if (i < listeners) {
                    int c = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0 && fds.size() < 256)
                        fds.push_back({c, POLLIN, 0});
                    else if (c >= 0)
                        ::close(c);
                    continue;
                }
                char buf[4096];
                ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0) {
                    std::uint32_t count = std::uint32_t(n);
                    (void)!::write(out, &count, sizeof count);
                } else {
                    fds[i].fd = -1; // kept open, never polled again
                }
            }
        }
    }
    std::size_t total_ = 0;
};

// Keeps `count` connections to the abstract name open that never send a
// byte, and opens new ones as fast as the listener closes old ones.
class SilentFlood : public OtherUser {
public:
    SilentFlood(const std::string& name, int count, uid_t uid = kOtherUid, gid_t gid = kOtherGid,
                const std::string& netns = {})
        : OtherUser(uid, gid, netns, [&name, count](int out) { flood(name, count, out); }) {}

private:
    static void flood(const std::string& name, int count, int out) {
        sockaddr_un a{};
        socklen_t len = abstractAddress(name, a);
        std::vector<pollfd> open(std::size_t(count), pollfd{-1, POLLIN, 0});
        bool told = false;
        for (;;) {
            int held = 0;
            for (pollfd& p : open) {
                if (p.fd >= 0) {
                    ++held;
                    continue;
                }
                int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (::connect(s, reinterpret_cast<sockaddr*>(&a), len) == 0) {
                    p.fd = s;
                    ++held;
                } else {
                    ::close(s);
                }
            }
            if (!told && held == count) {
                char ok = 1;
                (void)!::write(out, &ok, 1);
                told = true;
            }
            // Whatever the listener answered or closed is replaced.
            ::poll(open.data(), open.size(), 5);
            for (pollfd& p : open)
                if (p.fd >= 0 && p.revents) {
                    ::close(p.fd);
                    p.fd = -1;
                    p.revents = 0;
                }
        }
    }
};

} // namespace lab
