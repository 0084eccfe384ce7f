// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/node/bind_request.h"

#include <algorithm>

namespace nbtbind {
namespace {

// Both marks are four characters long; the parsers compare exactly the first four bytes and the
// fixed sizes count on it.
constexpr std::string_view kRequestMagic = "WNB1";
constexpr std::string_view kReplyMagic = "WNR1";

// High byte first: port 139 is written as 0x00 0x8b.
void put16(std::string& out, std::uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xff);
}
// The casts matter where char is signed: 0x8b would otherwise turn negative and spoil the high
// byte. The caller ensures that at + 1 is inside the view.
std::uint16_t get16(std::string_view in, std::size_t at) {
    return std::uint16_t((std::uint8_t(in[at]) << 8) | std::uint8_t(in[at + 1]));
}

} // namespace

// Adds up to kRequestSize: 4 for the mark, 4 for the address, 6 for the ports, 2 zero bytes.
std::string encodeRequest(const Request& r) {
    std::string out(kRequestMagic);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((r.address >> shift) & 0xff);
    for (std::uint16_t port : r.ports)
        put16(out, port);
    out.append(2, '\0');
    return out;
}

std::optional<Request> parseRequest(std::string_view bytes) {
    // The size is tested first, which keeps every index below in bounds.
    if (bytes.size() != kRequestSize || bytes.substr(0, 4) != kRequestMagic || bytes[14] != 0 ||
        bytes[15] != 0)
        return std::nullopt;
    Request r;
    // Bytes 192, 168, 1, 2 build up to 0xc0a80102, in host order.
    for (std::size_t i = 4; i < 8; ++i)
        r.address = (r.address << 8) | std::uint8_t(bytes[i]);
    for (int s = 0; s < kServices; ++s)
        r.ports[s] = get16(bytes, 8 + 2 * std::size_t(s));
    if (std::all_of(r.ports.begin(), r.ports.end(), [](std::uint16_t p) { return p == 0; }))
        return std::nullopt;
    return r;
}

// Ports are judged before the address, so a request wrong in both gets Refusal::Port.
Refusal check(const Request& r, const std::vector<std::uint32_t>& ownAddresses) {
    for (int s = 0; s < kServices; ++s)
        if (r.ports[s] != 0 && r.ports[s] != kPorts[s])
            return Refusal::Port;
    // Address 0 means all addresses and is not looked up in the list.
    if (r.address != 0 &&
        std::find(ownAddresses.begin(), ownAddresses.end(), r.address) == ownAddresses.end())
        return Refusal::Address;
    return Refusal::None;
}

std::string encodeReply(const Reply& r) {
    std::string out(kReplyMagic);
    out += char(r.refusal);
    out.append(3, '\0');
    for (std::uint16_t status : r.status)
        put16(out, status);
    out.append(2, '\0');
    return out;
}

std::optional<Reply> parseReply(std::string_view bytes) {
    // The range test comes before the cast to Refusal below. The explicit lengths are needed
    // because a view made from a literal alone would end at its first zero byte.
    if (bytes.size() != kReplySize || bytes.substr(0, 4) != kReplyMagic ||
        std::uint8_t(bytes[4]) > std::uint8_t(Refusal::Address) ||
        bytes.substr(5, 3) != std::string_view("\0\0\0", 3) ||
        bytes.substr(14) != std::string_view("\0\0", 2))
        return std::nullopt;
    Reply r;
    r.refusal = Refusal(bytes[4]);
    // Statuses are taken as sent; receiveReply compares them with the descriptors that came along.
    for (int s = 0; s < kServices; ++s)
        r.status[s] = get16(bytes, 8 + 2 * std::size_t(s));
    return r;
}

} // namespace nbtbind
