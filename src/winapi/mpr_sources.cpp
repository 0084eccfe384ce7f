// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/mpr_sources.h"

#include "winapi/codepage.h"
#include "winapi/netbios/name_probe.h"
#include "winapi/node/node.h"
#include "winapi/platform.h"

#include <map>
#include <mutex>
#include <set>

namespace mpr::detail {
namespace {

using netbios::browse::HeardComputer;

std::string key(const std::string& ansi) {
    return codepage::upper(ansi, codepage::Page::Ansi);
}

std::vector<HeardComputer> heardNow() {
    // The configured names are ANSI and the heard table is OEM, so they are converted before
    // othersHeard compares them.
    const platform::Config& p = platform::config();
    return othersHeard(netbios::browse::heardTable().computers(), codepage::ansiToOem(p.workgroup),
                       codepage::ansiToOem(p.computerName), netbios::browse::kOurComment);
}

// Groups whose master is gone stay in the other masters' lists for a long
// time; a group is shown only while someone answers for it.
std::vector<Entry> answering(const std::vector<Entry>& groups) {
    netbios::NodeConfig node = netbios::NodeConfig::fromPlatform();
    netbios::ResolveOptions o;
    o.broadcasts = node.broadcasts;
    o.port = node.namePort;
    o.tries = 2;
    o.interval = std::chrono::milliseconds(250);
    o.nameServers = node.winsServers;
    std::vector<std::vector<netbios::Name>> names;
    for (const Entry& g : groups)
        names.push_back(
            {netbios::Name::fromAnsi(g.name, 0x1D), netbios::Name::fromAnsi(g.name, 0x1B)});
    std::vector<bool> answered = netbios::probeNames(names, o);
    std::vector<Entry> out;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (answered[i])
            out.push_back(groups[i]);
    return out;
}

// The groups of the last group listing that no master answers for, and
// until when their computers are still asked of the masters.
struct HeardOnly {
    std::mutex mutex;
    std::set<std::string> groups; // key()
    std::chrono::steady_clock::time_point askUntil;
};

HeardOnly& heardOnly() {
    // Never destroyed: a host worker may still list while the process ends.
    static auto* h = new HeardOnly;
    return *h;
}

} // namespace

std::vector<HeardComputer> othersHeard(const std::vector<HeardComputer>& heard,
                                       const std::string& ourGroup, const std::string& ourName,
                                       const std::string& ourComment) {
    auto up = [](const std::string& oem) { return codepage::upper(oem, codepage::Page::Oem); };
    std::vector<HeardComputer> out;
    // Only a match of both name and group is ourselves; our name in another group counts as
    // someone else. A table with just us gives an empty list, one with us and PC2 gives PC2, then
    // us.
    for (const HeardComputer& c : heard)
        if (!(up(c.name) == up(ourName) && up(c.group) == up(ourGroup)))
            out.push_back(c);
    if (!out.empty())
        out.push_back({ourGroup, ourName, ourComment, netbios::browse::kTypeWorkstation});
    return out;
}

std::vector<Entry> joined(std::vector<Entry> a, const std::vector<Entry>& b) {
    std::set<std::string> seen;
    for (const Entry& e : a)
        seen.insert(key(e.name));
    // seen grows along the way, so repeats within b go too: a = LAB with b = lab, OFFICE, office
    // gives LAB, OFFICE.
    for (const Entry& e : b)
        if (seen.insert(key(e.name)).second)
            a.push_back(e);
    return a;
}

std::vector<Entry> heardGroups(const std::vector<HeardComputer>& heard) {
    // Per source its groups in the order heard, each once.
    std::map<std::uint32_t, std::vector<std::string>> bySource;
    for (const HeardComputer& c : heard) {
        std::vector<std::string>& groups = bySource[c.source];
        const std::string name = codepage::oemToAnsi(c.group);
        bool known = false;
        for (const std::string& g : groups)
            known = known || key(g) == key(name);
        if (!known && groups.size() < kHeardGroupsPerSource)
            groups.push_back(name);
    }
    std::vector<Entry> out;
    std::set<std::string> seen;
    for (std::size_t round = 0; round < kHeardGroupsPerSource; ++round)
        for (const auto& [source, groups] : bySource)
            if (round < groups.size() && seen.insert(key(groups[round])).second)
                out.push_back({groups[round], {}});
    return out;
}

std::optional<std::vector<Entry>> listGroups(bool* cut) {
    auto masters = smbbrowse::listGroups();
    if (cut)
        *cut = (masters && masters->size() >= smbbrowse::kMaxEntries) ||
               netbios::browse::heardTable().full();
    std::vector<Entry> heard = heardGroups(heardNow());
    if (!masters && heard.empty())
        return std::nullopt;
    std::vector<Entry> answered = masters ? answering(*masters) : std::vector<Entry>{};
    std::set<std::string> byMasters;
    for (const Entry& g : answered)
        byMasters.insert(key(g.name));
    {
        HeardOnly& h = heardOnly();
        std::lock_guard lock(h.mutex);
        h.groups.clear();
        for (const Entry& g : heard)
            if (!byMasters.count(key(g.name)))
                h.groups.insert(key(g.name));
        h.askUntil = std::chrono::steady_clock::now() + kHeardOnlyAsking;
    }
    return joined(std::move(answered), heard);
}

std::optional<std::vector<Entry>> listComputers(const std::string& group, bool* cut) {
    std::optional<std::chrono::steady_clock::time_point> notAfter;
    {
        HeardOnly& h = heardOnly();
        std::lock_guard lock(h.mutex);
        if (h.groups.count(key(group)))
            notAfter = h.askUntil;
    }
    auto listed = smbbrowse::listComputers(group, notAfter);
    if (cut)
        *cut = (listed && listed->size() >= smbbrowse::kMaxEntries) ||
               netbios::browse::heardTable().full();
    std::vector<Entry> heard;
    for (const HeardComputer& c : heardNow())
        if (key(codepage::oemToAnsi(c.group)) == key(group))
            heard.push_back({codepage::oemToAnsi(c.name), codepage::oemToAnsi(c.comment)});
    if (!listed && heard.empty())
        return std::nullopt;
    return joined(listed.value_or(std::vector<Entry>{}), heard);
}

} // namespace mpr::detail
