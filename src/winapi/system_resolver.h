// SPDX-License-Identifier: GPL-3.0-or-later
// The host's own resolver (/etc/hosts, DNS) with a bounded wait: the C
// library's calls have none of their own, so each runs on a helper thread
// that is left behind when the wait ends.
#pragma once

#include "winapi/netbios/address.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sysresolve {

struct HostAddresses {
    std::string canonicalName;            // UTF-8, as the resolver spells it
    std::vector<netbios::Ipv4> addresses; // in the resolver's order
};

// IPv4 addresses of a UTF-8 host name; nothing on failure or timeout.
std::optional<HostAddresses> lookupName(const std::string& name, std::chrono::milliseconds wait);

// The name the resolver holds for an address (UTF-8); nothing when none.
std::optional<std::string> lookupAddress(netbios::Ipv4 address, std::chrono::milliseconds wait);

} // namespace sysresolve
