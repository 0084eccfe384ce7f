// SPDX-License-Identifier: GPL-3.0-or-later
// Small POSIX socket helpers shared by the services: bounded waits only.
#pragma once

#include "winapi/netbios/address.h"

#include <chrono>
#include <netinet/in.h>
#include <string>
#include <string_view>

namespace netbios::sock {

sockaddr_in toSockaddr(Endpoint e);
Endpoint fromSockaddr(const sockaddr_in& a);

// Waits until fd is readable (or writable); false on timeout or error.
bool waitReadable(int fd, std::chrono::milliseconds timeout);
bool waitWritable(int fd, std::chrono::milliseconds timeout);

// All of `data`, or false (timeout, error, peer gone).
bool sendAll(int fd, std::string_view data, std::chrono::milliseconds timeout);
enum class ReadResult {
    Ok,
    Timeout,
    Closed, // the peer closed, or the socket failed
};
// Exactly n bytes into out.
ReadResult recvExact(int fd, std::size_t n, std::string& out, std::chrono::milliseconds timeout);

// A UDP socket bound to `local` (port 0 = any); -1 with errno on failure.
int udpSocket(Endpoint local);
bool sendTo(int fd, std::string_view data, Endpoint to);

} // namespace netbios::sock
