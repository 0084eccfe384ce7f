// SPDX-License-Identifier: GPL-3.0-or-later
// Who holds a local port, to say so when the node cannot bind it.
#pragma once

#include <cstdint>
#include <string>

namespace netbios {

// The program that holds a local port, e.g. "nmbd (pid 812)", from /proc;
// empty when it cannot be seen (another user's process, another namespace).
// proto: "TCP" or "UDP".
std::string portOwner(const char* proto, std::uint16_t port);

} // namespace netbios
