// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/overflow.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace overflow {
namespace {

// Keeps a running count for each bound and for each kind, together with one listener, under a
// single mutex. An overflow goes through count(), which updates both counts, reports a bound's
// first overflow and then calls the listener. The query functions read the same record under the
// same lock.
std::mutex lock;
struct Counts {
    std::map<std::string, std::uint64_t> byBound;
    std::uint64_t lost = 0, refused = 0;
    std::function<void()> listener;
};
// Never destroyed: the node's threads may still count late at exit.
Counts& counts() {
    static auto& all = *new Counts;
    return all;
}

} // namespace

void count(const std::string& bound, const std::string& limits, std::uint64_t n, Kind kind) {
    std::function<void()> tell;
    {
        std::lock_guard guard(lock);
        Counts& all = counts();
        std::uint64_t& counted = all.byBound[bound];
        // A bound at 0 with n = 3 is reported and stands at 3, so the next call is silent; n = 0
        // does not use up the report.
        const bool first = counted == 0 && n > 0;
        counted += n;
        (kind == Kind::Lost ? all.lost : all.refused) += n;
        if (first)
            std::fprintf(stderr,
                         "wispel: %s is full (%s); this is told once, later ones are counted.\n",
                         bound.c_str(), limits.c_str());
        // Copied here and called after the lock is released, so a listener can call total()
        // without deadlocking.
        if (n > 0)
            tell = all.listener;
    }
    if (tell)
        tell();
}

std::uint64_t counted(const std::string& bound) {
    std::lock_guard guard(lock);
    auto it = counts().byBound.find(bound);
    return it == counts().byBound.end() ? 0 : it->second;
}

std::uint64_t total(Kind kind) {
    std::lock_guard guard(lock);
    return kind == Kind::Lost ? counts().lost : counts().refused;
}

void setListener(std::function<void()> listener) {
    std::lock_guard guard(lock);
    counts().listener = std::move(listener);
}

} // namespace overflow
