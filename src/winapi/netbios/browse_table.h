// The host announcements this node has heard lately: the computers of each
// group, as a workstation learns them when no browse master answers.
#pragma once

#include "winapi/netbios/browse_frames.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace netbios::browse {

struct HeardComputer {
    std::string group;   // OEM, as the datagram named it
    std::string name;    // OEM
    std::string comment; // OEM
    std::uint32_t serverType = 0;
};

class HeardTable {
public:
    using Clock = std::chrono::steady_clock;
    // Anyone on the LAN can announce: at most this many computers are kept,
    // the one closest to expiry making room.
    static constexpr std::size_t kMaxComputers = 1024;

    // A host or local master announcement to `groupOem`; server type 0 is a
    // goodbye and forgets the computer. An entry lives three of its
    // announcement periods (at least 3 minutes, at most 36).
    void hear(const std::string& groupOem, const Announcement& a,
              Clock::time_point now = Clock::now());
    // Everything still alive, ordered by group, then name.
    std::vector<HeardComputer> computers(Clock::time_point now = Clock::now()) const;
    // At kMaxComputers: a newcomer pushes another computer out.
    bool full() const;
    void clear();

private:
    struct Entry {
        HeardComputer computer;
        Clock::time_point expires;
    };
    using Key = std::pair<std::string, std::string>; // upper-case group, name
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
};

// The table of this process, filled by the node's browser service.
HeardTable& heardTable();

} // namespace netbios::browse
