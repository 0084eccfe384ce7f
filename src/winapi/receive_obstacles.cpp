// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/receive_obstacles.h"

#include <algorithm>
#include <mutex>

namespace obstacles {
namespace {

// Holds a list of obstacles with one record per cause, and one listener, both guarded by the same
// mutex. report() adds or extends a record, then calls the listener with the lock released, so
// that it can call current(). Readers get a copy of the list.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::vector<Obstacle>& recorded() {
    static std::vector<Obstacle> list;
    return list;
}

std::function<void()>& listener() {
    static std::function<void()> f;
    return f;
}

} // namespace

void report(Cause cause, const std::string& port, const std::string& detail) {
    std::function<void()> tell;
    {
        std::lock_guard guard(lock());
        auto& list = recorded();
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Obstacle& o) { return o.cause == cause; });
        // HeldByOther reported for "137/UDP" and then "138/UDP" leaves one record with both ports
        // and the first call's detail.
        if (it == list.end()) {
            list.push_back({cause, {}, detail});
            // push_back may have moved the elements, so the iterator is taken anew.
            it = list.end() - 1;
        } else if (port.empty() ||
                   std::find(it->ports.begin(), it->ports.end(), port) != it->ports.end()) {
            return; // told already
        }
        if (!port.empty())
            it->ports.push_back(port);
        tell = listener();
    }
    if (tell)
        tell();
}

std::vector<Obstacle> current() {
    std::lock_guard guard(lock());
    return recorded();
}

void setListener(std::function<void()> f) {
    std::lock_guard guard(lock());
    listener() = std::move(f);
}

// Only the records go; the listener stays set.
void reset() {
    std::lock_guard guard(lock());
    recorded().clear();
}

} // namespace obstacles
