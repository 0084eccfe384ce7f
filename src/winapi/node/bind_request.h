// SPDX-License-Identifier: GPL-3.0-or-later
// What the program asks of the bind helper (wispel-nbtbind) and what it
// answers. The helper alone holds the right to bind ports below 1024; it
// opens the NetBIOS sockets on one of the computer's own addresses and hands
// them over a socket pair. Both messages have a fixed size, so a reader never
// waits for more or takes less.
//
// Request, 16 bytes:  "WNB1", IPv4 address (big-endian; 0 = every address of
//                     the computer), the ports of the name, datagram and
//                     session services (big-endian, 0 = not wanted), 2 zero bytes.
// Reply, 16 bytes:    "WNR1", the refusal (one byte, 0 = none), 3 zero bytes,
//                     one status per service (big-endian 16 bits: 0 = opened,
//                     its descriptor comes with the reply, in service order;
//                     0xffff = not asked; otherwise the errno of the failure),
//                     2 zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nbtbind {

enum Service { NameService, DatagramService, SessionService, kServices };
// The only port each service is opened on.
inline constexpr std::array<std::uint16_t, kServices> kPorts = {137, 138, 139};

inline constexpr std::size_t kRequestSize = 16;
inline constexpr std::size_t kReplySize = 16;

struct Request {
    std::uint32_t address = 0; // host byte order; 0 = every address of the computer
    std::array<std::uint16_t, kServices> ports{}; // 0 = not wanted
};

enum class Refusal : std::uint8_t {
    None,
    Malformed, // not a request of this format
    Port,      // a port that is not its service's
    Address,   // an address that is not one of the computer's own
};

inline constexpr std::uint16_t kNotAsked = 0xffff;

struct Reply {
    Refusal refusal = Refusal::None;
    std::array<std::uint16_t, kServices> status{kNotAsked, kNotAsked, kNotAsked};
};

std::string encodeRequest(const Request& r);
// Exactly one request of kRequestSize bytes that asks for something.
std::optional<Request> parseRequest(std::string_view bytes);
// Why the request may not be served on a computer with these addresses
// (host byte order); Refusal::None when it may.
Refusal check(const Request& r, const std::vector<std::uint32_t>& ownAddresses);

std::string encodeReply(const Reply& r);
std::optional<Reply> parseReply(std::string_view bytes);

} // namespace nbtbind
