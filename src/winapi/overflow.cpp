/*
 * Keeps a running total per bound text under one mutex, and reports a bound on stderr only when
 * its total first leaves zero.
 */
#include "winapi/overflow.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace overflow {
namespace {

std::mutex lock;
// Never destroyed: the node's threads may still count late at exit.
std::map<std::string, std::uint64_t>& counts() {
    static auto& all = *new std::map<std::string, std::uint64_t>;
    return all;
}

} // namespace

void count(const std::string& bound, const std::string& limits, std::uint64_t n) {
    std::lock_guard guard(lock);
    std::uint64_t& counted = counts()[bound];
    // A call with n = 0 does not use up the message: counts of 0, 3 and 2 print at the 3 and total
    // 5.
    const bool first = counted == 0 && n > 0;
    counted += n;
    if (first)
        std::fprintf(stderr,
                     "wispel: %s is full (%s); this is told once, later ones are counted.\n",
                     bound.c_str(), limits.c_str());
}

std::uint64_t counted(const std::string& bound) {
    std::lock_guard guard(lock);
    // Unlike operator[], find adds no entry for an unknown bound.
    auto it = counts().find(bound);
    return it == counts().end() ? 0 : it->second;
}

} // namespace overflow
