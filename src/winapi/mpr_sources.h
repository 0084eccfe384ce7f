// SPDX-License-Identifier: GPL-3.0-or-later
// Where the enumeration's groups and computers come from: the browse
// masters' lists (through libsmbclient) joined with the announcements our
// node heard, so copies on a LAN without a master still see each other.
#pragma once

#include "winapi/netbios/browse_table.h"
#include "winapi/smb/browse_client.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mpr::detail {

using smbbrowse::Entry;

// Groups the masters list whose master (<1d>) or domain master (<1b>) still
// answers, then the groups heard; nothing when neither gives one. cut: set
// when entries were left out (a master's list at smbbrowse::kMaxEntries, the
// table of heard computers full).
std::optional<std::vector<Entry>> listGroups(bool* cut = nullptr);
// The group's computers from its master, then those heard in it; nothing
// when neither gives one.
std::optional<std::vector<Entry>> listComputers(const std::string& group, bool* cut = nullptr);

// The plain joining rules, apart from the network. heard: what the table
// holds; ourselves (OEM group and name) count only beside someone else, so a
// LAN where nobody answers stays a LAN without a network.
std::vector<netbios::browse::HeardComputer>
othersHeard(const std::vector<netbios::browse::HeardComputer>& heard, const std::string& ourGroup,
            const std::string& ourName, const std::string& ourComment);
// a then those of b not in a (names compared upper-cased, ANSI).
std::vector<Entry> joined(std::vector<Entry> a, const std::vector<Entry>& b);

// A computer announces itself in its own group; an address announcing more
// groups than this is flooding, and only its first ones count.
constexpr std::size_t kHeardGroupsPerSource = 4;
// How long after the groups were listed a pass still asks the masters for
// the computers of a group only heard announced; later such a group shows
// only the computers heard in it, so fake groups cannot stretch a pass.
constexpr std::chrono::seconds kHeardOnlyAsking{10};

// The groups (ANSI) of the heard computers, each once: the first group of
// every source, then the second ones, and so on, at most
// kHeardGroupsPerSource of one source.
std::vector<Entry> heardGroups(const std::vector<netbios::browse::HeardComputer>& heard);

} // namespace mpr::detail
