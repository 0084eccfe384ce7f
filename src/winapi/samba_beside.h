// SPDX-License-Identifier: GPL-3.0-or-later
// Wispel on a computer whose NetBIOS ports Samba's daemons serve, with smbd
// handing the messages it receives to Wispel (wispel-smbmsg as its message
// command): the program then only sends and leaves the ports to Samba.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The smb.conf text's message command runs wispel-smbmsg.
bool handsMessagesToWispel(const std::string& smbConf);

// Something of this network namespace listens on the port (from /proc/net).
bool portTaken(bool tcp, std::uint16_t port);

} // namespace platform
