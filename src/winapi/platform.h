// SPDX-License-Identifier: GPL-3.0-or-later
// The platform settings: what Windows would hold as its system
// configuration, read once from the environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class Family { NT, Win9x };

struct Config {
    Family family = Family::NT;          // WISPEL_WINDOWS_FAMILY: "nt" or "9x"
    std::string computerName;            // WISPEL_COMPUTERNAME, ANSI, upper case, at most 15 bytes
    std::string workgroup;               // WISPEL_WORKGROUP, ANSI, upper case, at most 15 bytes
    std::uint16_t nameServicePort = 137; // WISPEL_NBT_NAME_PORT
    std::uint16_t datagramServicePort = 138; // WISPEL_NBT_DGRAM_PORT
    std::uint16_t sessionServicePort = 139;  // WISPEL_NBT_SESSION_PORT
    bool netapiMissing = false; // WISPEL_NETAPI_MISSING=1: netapi32.dll cannot be loaded
    std::string smbConf;        // smbConfText() as it was when these settings were read
    // WISPEL_WINS_SERVER when set (empty: none), else smb.conf's `wins server`.
    std::string winsServer;
};

// The settings of this process. Read at the first call; reload() reads the
// environment and smb.conf again (for tests that change them).
const Config& config();
void reload();

// The system's smb.conf (WISPEL_SMB_CONF names another one); empty when
// there is none.
std::string smbConfText();
// The value of a parameter of an smb.conf text's [global] section; empty
// when it is not set there.
std::string smbConfGlobal(const std::string& text, std::string_view parameter);
// Parses the `workgroup = NAME` line of an smb.conf text ([global] section).
std::string workgroupFromSmbConf(const std::string& text);

} // namespace platform
