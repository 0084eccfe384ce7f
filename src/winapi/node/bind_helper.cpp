// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/node/bind_helper.h"

#include "winapi/deadline.h"
#include "winapi/libexec.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nbtbind {
namespace {

bool sendRequest(int fd, const Request& r) {
    const std::string bytes = encodeRequest(r);
    ssize_t n;
    do
        n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    // The end of the request: the helper reads up to it.
    return n == ssize_t(bytes.size()) && shutdown(fd, SHUT_WR) == 0;
}

} // namespace

Opened exchange(int fd, const Request& r, std::chrono::milliseconds limit) {
    // A helper that ended before it read the request (EPIPE) may have said
    // why; its answer, or the lack of one, is the reason then.
    if (!sendRequest(fd, r) && errno != EPIPE && errno != ECONNRESET) {
        Opened out;
        out.failure = std::string("cannot send the request: ") + std::strerror(errno);
        return out;
    }
    return receiveReply(fd, r, limit);
}

Opened receiveReply(int fd, const Request& r, std::chrono::milliseconds limit) {
    Opened out;
    const auto deadline = os::Clock::now() + limit;
    pollfd p{fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&p, 1, int(os::remaining(deadline).count()));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        out.failure = "no answer in time";
        return out;
    }
    char bytes[kReplySize + 1];
    iovec iov{bytes, sizeof bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kServices)];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = recvmsg(fd, &m, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // Whatever came along is ours to close, even with a reply we reject.
    std::array<os::UniqueFd, kServices> got;
    std::size_t count = 0;
    bool tooMany = (m.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&m) : nullptr; c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < fds; ++i) {
            int one;
            std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
            if (count < kServices)
                got[count++].reset(one);
            else {
                close(one);
                tooMany = true;
            }
        }
    }
    auto reply = n > 0 ? parseReply(std::string_view(bytes, std::size_t(n))) : std::nullopt;
    if (!reply) {
        out.failure = "its answer is no reply";
        return out;
    }
    // One socket per service it says it opened, in service order.
    std::size_t next = 0;
    for (int s = 0; s < kServices; ++s)
        if (reply->status[s] == 0) {
            if (r.ports[s] == 0 || next == count)
                tooMany = true;
            else
                out.fds[s] = std::move(got[next++]);
        }
    if (tooMany || next != count) {
        out.fds = {};
        out.failure = "its answer does not match the sockets it sent";
        return out;
    }
    out.reply = *reply;
    return out;
}

Opened openThroughHelper(const Request& r, const std::string& path) {
    Opened out;
    std::string looked;
    out.helper = os::findHelper(kHelperName, path, &looked);
    if (out.helper.empty()) {
        out.failure = std::string(kHelperName) + " is not there (looked in " + looked + ")";
        return out;
    }
    // Its standard input is its end of the pair; it gets no environment and
    // nothing else of ours but the standard output and error.
    char* envp[] = {nullptr};
    pid_t pid = -1;
    os::UniqueFd ours;
    if (int rc = os::spawnOnSocketPair({out.helper}, false, envp, &pid, &ours); rc != 0) {
        out.failure = std::string("it does not start: ") + std::strerror(rc);
        return out;
    }
    Opened answer = exchange(ours.get(), r);
    answer.helper = out.helper;
    ours.reset();
    // It ends once it has answered; one that did not, or lingers, is killed.
    const auto deadline =
        os::Clock::now() + (answer.failure.empty() ? kAnswerLimit : std::chrono::milliseconds(0));
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (os::Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(2000);
    }
    return answer;
}

} // namespace nbtbind
