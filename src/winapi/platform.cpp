// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/platform.h"

#include "winapi/ascii.h"
#include "winapi/codepage.h"
#include "winapi/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string_view trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A NetBIOS name as the settings give it (UTF-8 from the environment or a
// file): into the ANSI page, upper case, at most 15 bytes.
std::string netbiosName(const std::string& utf8) {
    std::string ansi =
        codepage::upper(codepage::fromUtf8(trim(utf8), codepage::Page::Ansi), codepage::Page::Ansi);
    if (ansi.size() > 15)
        ansi.resize(15);
    return ansi;
}

std::uint16_t port(const char* name, std::uint16_t fallback) {
    std::string v = env(name);
    if (v.empty())
        return fallback;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0' || n <= 0 || n > 65535)
        return fallback;
    return static_cast<std::uint16_t>(n);
}

Config read() {
    Config c;
    const std::string family = ascii::lower(env("WISPEL_WINDOWS_FAMILY"));
    c.family = family == "9x" ? Family::Win9x : Family::NT;

    std::string computer = env("WISPEL_COMPUTERNAME");
    if (computer.empty()) {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            computer = host;
        computer = computer.substr(0, computer.find('.'));
    }
    c.computerName = netbiosName(computer.empty() ? "LOCALHOST" : computer);

    // Read once here: the start-up asks it for more than the workgroup.
    c.smbConf = smbConfText();
    std::string group = env("WISPEL_WORKGROUP");
    if (group.empty())
        group = workgroupFromSmbConf(c.smbConf);
    c.workgroup = netbiosName(group.empty() ? "WORKGROUP" : group);

    // Set but empty, it keeps a system smb.conf's servers out as well.
    if (const char* w = std::getenv("WISPEL_WINS_SERVER"))
        c.winsServer = w;
    else
        c.winsServer = smbConfGlobal(c.smbConf, "wins server");

    c.nameServicePort = port("WISPEL_NBT_NAME_PORT", 137);
    c.datagramServicePort = port("WISPEL_NBT_DGRAM_PORT", 138);
    c.sessionServicePort = port("WISPEL_NBT_SESSION_PORT", 139);
    c.netapiMissing = env("WISPEL_NETAPI_MISSING") == "1";
    return c;
}

std::mutex configMutex;
Config* current = nullptr;

} // namespace

const Config& config() {
    std::lock_guard lock(configMutex);
    if (!current)
        current = new Config(read());
    return *current;
}

void reload() {
    std::lock_guard lock(configMutex);
    // The old record is kept alive: callers may still hold references to it.
    current = new Config(read());
}

std::string smbConfText() {
    std::string path = env("WISPEL_SMB_CONF");
    if (path.empty())
        path = "/etc/samba/smb.conf";
    // Plain reads: the first file stream of the process costs more than the
    // file. A named pipe or device would hold or flood the start: only a
    // regular file counts, and only as far as any real smb.conf goes.
    constexpr std::size_t kMaxSmbConf = 1u << 20;
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::string text;
    char buffer[16384];
    while (text.size() < kMaxSmbConf) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::min<std::size_t>(std::size_t(n), kMaxSmbConf - text.size()));
    }
    return text;
}

std::string smbConfGlobal(const std::string& text, std::string_view parameter) {
    // Samba compares parameter names without case and blanks.
    auto canonical = [](std::string_view name) {
        std::string out;
        for (char ch : name)
            if (ch != ' ' && ch != '\t')
                out += ascii::lower(ch);
        return out;
    };
    const std::string wanted = canonical(parameter);
    std::string_view rest(text);
    bool global = false;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = trim(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            global = canonical(line.substr(1, line.find(']') - 1)) == "global";
            continue;
        }
        std::size_t eq = line.find('=');
        if (global && eq != std::string_view::npos && canonical(line.substr(0, eq)) == wanted)
            return std::string(trim(line.substr(eq + 1)));
    }
    return {};
}

std::string workgroupFromSmbConf(const std::string& text) {
    return smbConfGlobal(text, "workgroup");
}

} // namespace platform
