// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing integers in packets: big-endian for NetBIOS, little-
// endian for SMB. Reads past the end give nullopt, never touch memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netbios::bytes {

// Shifting makes the result independent of the host's byte order: 0x1234 is appended as 0x12,
// 0x34.
inline void putBe16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}
inline void putBe32(std::string& out, std::uint32_t v) {
    putBe16(out, static_cast<std::uint16_t>(v >> 16));
    putBe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}
inline void putLe16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// The low half goes first, and each half low byte first: 0x00400000 is appended as 00 00 40 00.
inline void putLe32(std::string& out, std::uint32_t v) {
    putLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    putLe16(out, static_cast<std::uint16_t>(v >> 16));
}
// Overwrites two existing bytes and does not grow the string, so at + 1 must be below out.size().
inline void setLe16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

// The cast keeps bytes from 0x80 up from turning negative where char is signed. There is no bounds
// check, so the caller must know that at is below b.size().
inline std::uint8_t u8(std::string_view b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]);
}
// Testing at first keeps the subtraction from wrapping, so even a huge offset gives nullopt.
inline std::optional<std::uint16_t> be16(std::string_view b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2)
        return std::nullopt;
    return static_cast<std::uint16_t>(u8(b, at) << 8 | u8(b, at + 1));
}
// Both halves must be present: with three bytes left the high half reads well, but the result is
// still nullopt.
inline std::optional<std::uint32_t> be32(std::string_view b, std::size_t at) {
    auto hi = be16(b, at), lo = be16(b, at + 2);
    if (!hi || !lo)
        return std::nullopt;
    return static_cast<std::uint32_t>(*hi) << 16 | *lo;
}
inline std::optional<std::uint16_t> le16(std::string_view b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2)
        return std::nullopt;
    return static_cast<std::uint16_t>(u8(b, at) | u8(b, at + 1) << 8);
}
inline std::optional<std::uint32_t> le32(std::string_view b, std::size_t at) {
    auto lo = le16(b, at), hi = le16(b, at + 2);
    if (!hi || !lo)
        return std::nullopt;
    return static_cast<std::uint32_t>(*hi) << 16 | *lo;
}

} // namespace netbios::bytes
