// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/node/port_owner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace netbios {

// Finds a port's holder in two steps through /proc: the protocol's socket table gives the inode of
// the first matching entry, then the fd links of the numbered process directories are searched for
// that inode. A step that finds nothing ends in an empty string.
std::string portOwner(const char* proto, std::uint16_t port) {
    std::ifstream table(std::string("/proc/net/") + (proto[0] == 'T' ? "tcp" : "udp"));
    std::string line, inode;
    std::getline(table, line);
    while (inode.empty() && std::getline(table, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, node;
        in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> node;
        // The local column is address:port in hex, so "00000000:008B" is port 139.
        std::size_t colon = local.find(':');
        if (colon == std::string::npos ||
            std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port)
            continue;
        if (proto[0] == 'T' && state != "0A") // listening
            continue;
        // Inode 0 can match no fd link, so the search goes on to the next row.
        if (node != "0")
            inode = node;
    }
    if (inode.empty())
        return {};
    const std::string wanted = "socket:[" + inode + "]";
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        std::string pid = proc.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", ec)) {
            std::error_code lec;
            // A link that cannot be read gives an empty path, which never equals the wanted text;
            // the scan just moves on.
            if (std::filesystem::read_symlink(fd.path(), lec).string() == wanted) {
                std::ifstream comm(proc.path() / "comm");
                std::string name;
                std::getline(comm, name);
                return name + " (pid " + pid + ")";
            }
        }
    }
    return {};
}

} // namespace netbios
