// SPDX-License-Identifier: GPL-3.0-or-later
// The host announcements this node has heard lately: the computers of each
// group, as a workstation learns them when no browse master answers.
#pragma once

#include "winapi/netbios/browse_frames.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace netbios::browse {

struct HeardComputer {
    std::string group;   // OEM, as the datagram named it
    std::string name;    // OEM
    std::string comment; // OEM
    std::uint32_t serverType = 0;
    std::uint32_t source = 0; // IPv4 address the announcement came from (host order)
};

class HeardTable {
public:
    using Clock = std::chrono::steady_clock;
    // Anyone on the LAN can announce, so what one address announces is
    // bounded: a computer announces itself (a server with aliases a few
    // names), never hundreds. A source past its bound makes room among its
    // own entries; a full table among those of the source holding the most,
    // so a flood never pushes out the computers that announced themselves.
    static constexpr std::size_t kMaxComputers = 4096;
    static constexpr std::size_t kMaxPerSource = 16;

    // A host or local master announcement to `groupOem` from the address
    // `source`; server type 0 is a goodbye and forgets the computer. An entry
    // lives three of its announcement periods (at least 3 minutes, at most
    // 36); the one nearest to expiry makes room. A group name with control
    // bytes (a NUL inside among them) is no group and is dropped.
    void hear(const std::string& groupOem, const Announcement& a, std::uint32_t source,
              Clock::time_point now = Clock::now());
    // Everything still alive, ordered by group, then name; a computer heard
    // from two addresses once.
    std::vector<HeardComputer> computers(Clock::time_point now = Clock::now()) const;
    // At kMaxComputers: a newcomer pushes another computer out.
    bool full() const;
    void clear();

private:
    struct Entry {
        HeardComputer computer;
        Clock::time_point expires;
    };
    using Key =
        std::tuple<std::string, std::string, std::uint32_t>; // upper-case group, name; source
    // Called with the lock held.
    void makeRoom(std::uint32_t source, Clock::time_point now);
    void erase(std::map<Key, Entry>::iterator it);

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::map<std::uint32_t, std::size_t> perSource_; // entries held by each source
};

// The table of this process, filled by the node's browser service.
HeardTable& heardTable();

} // namespace netbios::browse
