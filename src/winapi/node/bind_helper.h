// SPDX-License-Identifier: GPL-3.0-or-later
// The node's way to the NetBIOS ports when it may not bind them itself: the
// bind helper wispel-nbtbind, which holds that right, opens them and hands
// them over (see bind_request.h). One short-lived helper per request.
#pragma once

#include "winapi/node/bind_request.h"
#include "winapi/unique_fd.h"

#include <array>
#include <chrono>
#include <string>

namespace nbtbind {

inline constexpr const char* kHelperName = "wispel-nbtbind";
// The longest the helper may take to answer.
inline constexpr std::chrono::milliseconds kAnswerLimit{5000};

struct Opened {
    std::string helper;  // its path, when one was found
    std::string failure; // why nothing came back; empty when the helper answered
    Reply reply;         // its answer
    std::array<os::UniqueFd, kServices> fds; // the sockets it opened
};

// Starts the helper (path, or found beside the executable or in libexec)
// and asks it for r.
Opened openThroughHelper(const Request& r, const std::string& path = {});

// One exchange with a helper already started on the other end of fd: the
// request out, the reply and its sockets in, within the limit. For
// openThroughHelper, and for tests that start the helper otherwise.
Opened exchange(int fd, const Request& r, std::chrono::milliseconds limit = kAnswerLimit);
// The reply part of it, to the request r that was sent.
Opened receiveReply(int fd, const Request& r, std::chrono::milliseconds limit = kAnswerLimit);

} // namespace nbtbind
