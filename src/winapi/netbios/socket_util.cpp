// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/socket_util.h"

#include "winapi/deadline.h"
#include "winapi/unique_fd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace netbios::sock {
namespace {

using os::Clock;

// True means that poll reported something, which includes an error or hang-up. The caller's
// following send or recv finds out which.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        pollfd p{fd, events, 0};
        // The time left is computed anew on each pass, so repeated signals do not stretch the
        // wait.
        int r = poll(&p, 1, static_cast<int>(os::remaining(deadline).count()));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// Endpoint holds address and port in host byte order; the swap to network order happens here and
// is undone in fromSockaddr.
sockaddr_in toSockaddr(Endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

Endpoint fromSockaddr(const sockaddr_in& a) {
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    return waitFor(fd, POLLIN, timeout);
}

bool waitWritable(int fd, std::chrono::milliseconds timeout) {
    return waitFor(fd, POLLOUT, timeout);
}

// The deadline covers all partial sends together. Empty data succeeds without waiting. After
// false, an unknown part of the data may have been sent.
bool sendAll(int fd, std::string_view data, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!data.empty()) {
        if (!waitFor(fd, POLLOUT, os::remaining(deadline)))
            return false;
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
        // process. MSG_DONTWAIT keeps the call bounded even on a blocking descriptor.
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // Readiness may be gone by the time of the call; the next pass waits again under the
            // same deadline.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// On failure out holds whatever arrived before it. With n = 0 the result is Ok without touching
// the socket.
ReadResult recvExact(int fd, std::size_t n, std::string& out, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    out.clear();
    out.reserve(n);
    char buf[16384];
    while (out.size() < n) {
        if (!waitFor(fd, POLLIN, os::remaining(deadline)))
            return ReadResult::Timeout;
        // Never asks for more than is missing, so bytes of the next packet stay in the socket. For
        // n = 40000 the largest requests are 16384, 16384 and 7232.
        std::size_t want = std::min(sizeof buf, n - out.size());
        ssize_t r = recv(fd, buf, want, MSG_DONTWAIT);
        if (r == 0)
            return ReadResult::Closed;
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return ReadResult::Closed;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    return ReadResult::Ok;
}

int udpSocket(Endpoint local) {
    os::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return -1;
    int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a = toSockaddr(local);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    // Ownership passes to the caller; on the earlier returns the UniqueFd closes the socket.
    return fd.release();
}

bool sendTo(int fd, std::string_view data, Endpoint to) {
    sockaddr_in a = toSockaddr(to);
    ssize_t n = sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a),
                       sizeof a);
    // Not retried: an interrupted or failed send is simply false.
    return n == static_cast<ssize_t>(data.size());
}

} // namespace netbios::sock
