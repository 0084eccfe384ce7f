// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/browse_table.h"

#include "winapi/ascii.h"
#include "winapi/codepage.h"

#include <algorithm>

namespace netbios::browse {
namespace {

constexpr std::chrono::minutes kMinPeriod{1};
constexpr std::chrono::minutes kMaxPeriod{12};
constexpr int kMissedPeriods = 3;

std::string upper(const std::string& oem) {
    return codepage::upper(oem, codepage::Page::Oem);
}

} // namespace

void HeardTable::hear(const std::string& groupOem, const Announcement& a, std::uint32_t source,
                      Clock::time_point now) {
    if (groupOem.empty() || a.name.empty() ||
        std::any_of(groupOem.begin(), groupOem.end(), ascii::isControl<char>) ||
        (a.opcode != Opcode::HostAnnouncement && a.opcode != Opcode::LocalMasterAnnouncement))
        return;
    // Kept apart per source, so nobody can take over or say goodbye for a
    // computer that announced itself from another address.
    Key key{upper(groupOem), upper(a.name), source};
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (a.serverType == 0) {
        if (it != entries_.end())
            erase(it);
        return;
    }
    auto period = std::clamp<std::chrono::milliseconds>(std::chrono::milliseconds(a.periodicityMs),
                                                        kMinPeriod, kMaxPeriod);
    Entry e{{groupOem, a.name, a.comment, a.serverType, source}, now + kMissedPeriods * period};
    if (it == entries_.end()) {
        makeRoom(source, now);
        ++perSource_[source];
    }
    entries_[key] = std::move(e);
}

void HeardTable::erase(std::map<Key, Entry>::iterator it) {
    auto held = perSource_.find(it->second.computer.source);
    if (held != perSource_.end() && --held->second == 0)
        perSource_.erase(held);
    entries_.erase(it);
}

void HeardTable::makeRoom(std::uint32_t source, Clock::time_point now) {
    auto held = [&](std::uint32_t s) {
        auto f = perSource_.find(s);
        return f == perSource_.end() ? std::size_t(0) : f->second;
    };
    if (held(source) < kMaxPerSource && entries_.size() < kMaxComputers)
        return;
    for (auto i = entries_.begin(); i != entries_.end();) {
        auto next = std::next(i);
        if (i->second.expires <= now)
            erase(i);
        i = next;
    }
    std::uint32_t victim = source;
    if (held(source) < kMaxPerSource) {
        if (entries_.size() < kMaxComputers)
            return;
        for (const auto& [s, count] : perSource_)
            if (count > held(victim))
                victim = s;
    }
    if (held(victim) == 0)
        return;
    auto soonest = entries_.end();
    for (auto i = entries_.begin(); i != entries_.end(); ++i)
        if (i->second.computer.source == victim &&
            (soonest == entries_.end() || i->second.expires < soonest->second.expires))
            soonest = i;
    if (soonest != entries_.end())
        erase(soonest);
}

std::vector<HeardComputer> HeardTable::computers(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    std::vector<HeardComputer> out;
    const Key* last = nullptr;
    for (const auto& [key, e] : entries_) {
        if (e.expires <= now)
            continue;
        // One computer heard from two addresses is listed once.
        if (last && std::get<0>(*last) == std::get<0>(key) &&
            std::get<1>(*last) == std::get<1>(key))
            continue;
        out.push_back(e.computer);
        last = &key;
    }
    return out;
}

void HeardTable::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    perSource_.clear();
}

bool HeardTable::full() const {
    std::lock_guard lock(mutex_);
    return entries_.size() >= kMaxComputers;
}

HeardTable& heardTable() {
    // Never destroyed: the node's thread may still hear while the process ends.
    static HeardTable* table = new HeardTable;
    return *table;
}

} // namespace netbios::browse
