// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/samba_beside.h"

#include "winapi/platform.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

// Two independent checks for running beside Samba: one searches the configured message command for
// the helper's name, the other scans the kernel's IPv4 and IPv6 socket tables for a local port.
bool handsMessagesToWispel(const std::string& smbConf) {
    return smbConfGlobal(smbConf, "message command").find("wispel-smbmsg") != std::string::npos;
}

bool portTaken(bool tcp, std::uint16_t port) {
    static const char* const kTcp[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    static const char* const kUdp[] = {"/proc/net/udp", "/proc/net/udp6"};
    for (const char* table : tcp ? kTcp : kUdp) {
        // A table that cannot be opened yields no lines and counts as having no match.
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the column heads
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // The port is the hex number after the last colon: "00000000:0089" is 137.
            const std::size_t colon = local.rfind(':');
            if (colon == std::string::npos ||
                std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port)
                continue;
            // For UDP a row with the port is enough; a TCP connection that merely uses the port
            // locally is passed over.
            if (!tcp || state == "0A") // TCP: listening
                return true;
        }
    }
    return false;
}

} // namespace platform
