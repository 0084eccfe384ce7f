// SPDX-License-Identifier: GPL-3.0-or-later
// Loopback ports for tests that run NetBIOS nodes side by side.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/node/node.h"

#include <initializer_list>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace looptest {

// A base port: name (base), datagram (base + 1) and session (base + 2)
// ports free on every one of the addresses; 0 when none was found.
inline std::uint16_t freeBase(std::initializer_list<netbios::Ipv4> addresses) {
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto base = static_cast<std::uint16_t>(20000 + rng() % 40000);
        bool ok = true;
        std::vector<int> fds;
        for (netbios::Ipv4 ip : addresses) {
            for (int p = 0; p < 2; ++p) {
                int fd = netbios::sock::udpSocket({ip, static_cast<std::uint16_t>(base + p)});
                ok = ok && fd >= 0;
                fds.push_back(fd);
            }
            int t = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = netbios::sock::toSockaddr({ip, static_cast<std::uint16_t>(base + 2)});
            ok = ok && bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            fds.push_back(t);
        }
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        if (ok)
            return base;
    }
    return 0;
}

// A node bound to one loopback address at the base port and its two
// neighbours: it announces nothing and resolves names only by NetBIOS.
inline netbios::NodeConfig nodeConfig(const char* computer, const char* workgroup,
                                      netbios::Ipv4 address, std::uint16_t base,
                                      std::vector<netbios::Ipv4> broadcasts) {
    netbios::NodeConfig c;
    c.computerName = computer;
    c.workgroup = workgroup;
    c.namePort = base;
    c.datagramPort = static_cast<std::uint16_t>(base + 1);
    c.sessionPort = static_cast<std::uint16_t>(base + 2);
    c.bindAddress = address;
    c.broadcasts = std::move(broadcasts);
    c.announce = false;
    c.hostResolver = false;
    return c;
}

// A node the test never starts, on loopback with the usual ports: it binds
// nothing, and what reaches it comes through its mailslots only.
inline netbios::NodeConfig unstartedNodeConfig(const char* computer, const char* workgroup) {
    const netbios::NodeConfig usual;
    return nodeConfig(computer, workgroup, netbios::kLoopback, usual.namePort,
                      {netbios::kLoopback});
}

} // namespace looptest
