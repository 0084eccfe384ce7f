// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of the benchmarks' summary table: bench/run-all collects the lines
// starting with "ROW\t" from every benchmark and prints them as one table.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

inline std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// goal: what is wanted; met: whether the measurement reaches it.
inline void row(const std::string& what, const std::string& measured,
                const std::string& reference, const std::string& goal, bool met) {
    std::printf("ROW\t%s\t%s\t%s\t%s: %s\n", what.c_str(), measured.c_str(), reference.c_str(),
                goal.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
}

// A figure without a goal of its own, shown to explain another.
inline void info(const std::string& what, const std::string& measured,
                 const std::string& reference) {
    std::printf("ROW\t%s\t%s\t%s\t(for comparison)\n", what.c_str(), measured.c_str(),
                reference.c_str());
    std::fflush(stdout);
}

} // namespace bench
