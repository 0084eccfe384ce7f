// SPDX-License-Identifier: GPL-3.0-or-later
// Asks the LAN at once which of many names are held right now: one
// broadcast query per name, answers gathered together, no cache.
#pragma once

#include "winapi/netbios/name.h"
#include "winapi/netbios/resolver.h"

#include <vector>

namespace netbios {

// answered[i] is true when someone answered positively for one of the names
// in alternatives[i] within the rounds of `options` (tries x interval; only
// unanswered entries are asked again). Ends early once every entry has an
// answer.
std::vector<bool> probeNames(const std::vector<std::vector<Name>>& alternatives,
                             const ResolveOptions& options);

} // namespace netbios
