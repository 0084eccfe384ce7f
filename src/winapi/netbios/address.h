// SPDX-License-Identifier: GPL-3.0-or-later
// IPv4 addresses and UDP/TCP endpoints as the NetBIOS services use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netbios {

// IPv4 address in host byte order (10.77.0.12 = 0x0A4D000C).
using Ipv4 = std::uint32_t;
constexpr Ipv4 kLoopback = 0x7F000001;
constexpr Ipv4 kAnyAddress = 0;

struct Endpoint {
    Ipv4 address = 0;
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Strict dotted quad ("10.77.0.12"); nothing else is an address.
std::optional<Ipv4> parseIpv4(std::string_view text);
std::string formatIpv4(Ipv4 address);

// Broadcast addresses of all IPv4 interfaces that are up, have a broadcast
// address and are not loopback. A host with only loopback gets 127.0.0.1,
// so that nodes on loopback still hear each other's "broadcasts".
std::vector<Ipv4> interfaceBroadcasts();

// Our own address on the interface that reaches `destination` (the source
// address the kernel would pick); the first interface address when unknown.
Ipv4 localAddressFor(Ipv4 destination);

} // namespace netbios
