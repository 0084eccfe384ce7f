// SPDX-License-Identifier: GPL-3.0-or-later
// Waits made of several steps (a connect, a request, its answer) share one
// deadline, so the whole stays within the time its caller gave.
#pragma once

#include <algorithm>
#include <chrono>

namespace os {

using Clock = std::chrono::steady_clock;

// What is left until `deadline`; never negative, so it can go straight to a
// wait or to poll().
inline std::chrono::milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

} // namespace os
