// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-nbtbind: the only part of Wispel that may bind ports below 1024
// (cap_net_bind_service on this file, never on the program). Wispel starts
// it with one end of a socket pair as its standard input and sends one
// request; it opens the NetBIOS sockets asked for (UDP 137, UDP 138, TCP 139)
// on one of the computer's own addresses, hands them back with the reply and
// ends. Every other port or address is refused. Anybody may start it: it
// opens nothing else, reads no environment and no file, and runs for at most
// a few seconds.
#include "winapi/node/bind_request.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The whole run, whatever the other end does.
constexpr unsigned kLifetimeSeconds = 5;
constexpr int kRequestWaitMs = 3000;

void say(const char* text) {
    const char prefix[] = "wispel-nbtbind: ";
    [[maybe_unused]] ssize_t n = write(2, prefix, sizeof prefix - 1);
    n = write(2, text, std::strlen(text));
    n = write(2, "\n", 1);
}

// The request: everything the other end sends until it shuts its side, at
// most one byte more than a request so a longer one is seen.
std::string readRequest(int fd) {
    std::string in;
    char buf[nbtbind::kRequestSize + 1];
    while (in.size() <= nbtbind::kRequestSize) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, kRequestWaitMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t n = read(fd, buf, nbtbind::kRequestSize + 1 - in.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        in.append(buf, std::size_t(n));
    }
    return in;
}

std::vector<std::uint32_t> ownAddresses() {
    std::vector<std::uint32_t> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            out.push_back(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    freeifaddrs(list);
    return out;
}

// A socket of the service bound to address:port; -1 with errno on failure.
int openService(int service, std::uint32_t address, std::uint16_t port) {
    const bool stream = service == nbtbind::SessionService;
    int fd = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    // The node broadcasts from its name and datagram sockets; a session
    // port in TIME_WAIT after a restart must not keep it from listening.
    setsockopt(fd, SOL_SOCKET, stream ? SO_REUSEADDR : SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (stream && listen(fd, SOMAXCONN) != 0)) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool sendReply(int fd, const nbtbind::Reply& reply, const std::vector<int>& fds) {
    const std::string bytes = nbtbind::encodeReply(reply);
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * nbtbind::kServices)] = {};
    if (!fds.empty()) {
        m.msg_control = control;
        m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t n;
    do
        n = sendmsg(fd, &m, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(bytes.size());
}

} // namespace

int main() {
    // Nothing of the caller's environment reaches the C library.
    clearenv();
    signal(SIGALRM, SIG_DFL);
    alarm(kLifetimeSeconds);

    int domain = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(0, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) {
        say("Wispel starts this helper itself, with a socket as its standard input");
        return 2;
    }

    nbtbind::Reply reply;
    std::vector<int> fds;
    bool failed = false;
    const auto request = nbtbind::parseRequest(readRequest(0));
    reply.refusal =
        request ? nbtbind::check(*request, ownAddresses()) : nbtbind::Refusal::Malformed;
    if (reply.refusal == nbtbind::Refusal::None) {
        for (int s = 0; s < nbtbind::kServices; ++s) {
            if (request->ports[s] == 0)
                continue;
            int fd = openService(s, request->address, request->ports[s]);
            reply.status[s] = fd < 0 ? std::uint16_t(errno) : 0;
            if (fd >= 0)
                fds.push_back(fd);
            else
                failed = true;
        }
    }
    if (!sendReply(0, reply, fds))
        return 1;
    return failed || reply.refusal != nbtbind::Refusal::None ? 1 : 0;
}
