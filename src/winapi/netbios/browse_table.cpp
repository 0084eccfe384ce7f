#include "winapi/netbios/browse_table.h"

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

void HeardTable::hear(const std::string& groupOem, const Announcement& a, Clock::time_point now) {
    if (groupOem.empty() || a.name.empty() ||
        (a.opcode != Opcode::HostAnnouncement && a.opcode != Opcode::LocalMasterAnnouncement))
        return;
    Key key{upper(groupOem), upper(a.name)};
    std::lock_guard lock(mutex_);
    if (a.serverType == 0) {
        entries_.erase(key);
        return;
    }
    auto period = std::clamp<std::chrono::milliseconds>(std::chrono::milliseconds(a.periodicityMs),
                                                        kMinPeriod, kMaxPeriod);
    Entry e{{groupOem, a.name, a.comment, a.serverType}, now + kMissedPeriods * period};
    auto it = entries_.find(key);
    if (it == entries_.end() && entries_.size() >= kMaxComputers) {
        for (auto i = entries_.begin(); i != entries_.end();)
            i = i->second.expires <= now ? entries_.erase(i) : std::next(i);
        if (entries_.size() >= kMaxComputers) {
            auto soonest = std::min_element(entries_.begin(), entries_.end(), [](auto& x, auto& y) {
                return x.second.expires < y.second.expires;
            });
            entries_.erase(soonest);
        }
    }
    entries_[key] = std::move(e);
}

std::vector<HeardComputer> HeardTable::computers(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    std::vector<HeardComputer> out;
    for (const auto& [key, e] : entries_)
        if (e.expires > now)
            out.push_back(e.computer);
    return out;
}

void HeardTable::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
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
