// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/name.h"

#include "winapi/ascii.h"
#include "winapi/codepage.h"

#include <algorithm>

namespace netbios {
namespace {

// A name with its scope is at most 255 bytes on the wire.
constexpr std::size_t kMaxEncodedName = 255;

// Upper case of every byte of the OEM page (a single-byte page, fixed for the
// process), built once: names are compared for every packet that arrives.
std::uint8_t upperByte(std::uint8_t c) {
    static const std::array<std::uint8_t, 256> table = [] {
        // All 256 byte values go through one conversion, each at its own index, so up[i] is the
        // upper case of byte i as long as the result keeps its length.
        std::string all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        std::string up = codepage::upper(all, codepage::Page::Oem);
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            // A result of another length no longer lines up with the indexes, and a '?' anywhere
            // but at its own index counts as a character that could not be converted. In both
            // cases the byte falls back to ASCII upper case.
            bool mapped = up.size() == 256 && (up[i] != '?' || i == '?');
            t[i] = mapped ? static_cast<std::uint8_t>(up[i])
                          : ascii::upper(static_cast<std::uint8_t>(i));
        }
        return t;
    }();
    return table[c];
}

} // namespace

Name Name::fromOem(std::string_view oem, std::uint8_t suffix) {
    Name n;
    // Only the exact one-character string gets NUL padding; "*A" is padded with spaces like other
    // names.
    bool wild = oem == "*";
    n.raw.fill(wild ? 0x00 : 0x20);
    for (std::size_t i = 0; i < oem.size() && i < 15; ++i)
        n.raw[i] = upperByte(static_cast<std::uint8_t>(oem[i]));
    n.raw[15] = suffix;
    return n;
}

Name Name::fromAnsi(std::string_view ansi, std::uint8_t suffix) {
    return fromOem(codepage::ansiToOem(ansi), suffix);
}

Name Name::wildcard() {
    return fromOem("*", 0x00);
}

std::string Name::oem() const {
    std::size_t len = 15;
    // Stripping stops at the first other byte from the end, so inner spaces stay, and a name made
    // only of padding gives an empty string.
    while (len > 0 && (raw[len - 1] == 0x20 || raw[len - 1] == 0x00))
        --len;
    return std::string(reinterpret_cast<const char*>(raw.data()), len);
}

Name Name::withSuffix(std::uint8_t suffix) const {
    Name n = *this;
    n.raw[15] = suffix;
    return n;
}

std::string Name::toString() const {
    static const char* hex = "0123456789abcdef";
    std::string s = oem();
    s += '<';
    s += hex[suffix() >> 4];
    s += hex[suffix() & 0xF];
    s += '>';
    return s;
}

bool Name::sameAs(const Name& other) const {
    for (std::size_t i = 0; i < 16; ++i) {
        std::uint8_t a = raw[i], b = other.raw[i];
        // The suffix at index 15 has to match exactly, because it is a number: folding case would
        // make 0x41 and 0x61 the same service.
        if (a != b && (i == 15 || upperByte(a) != upperByte(b)))
            return false;
    }
    return true;
}

std::string encodeName(const Name& name, std::string_view scope) {
    std::string out;
    out.push_back(32);
    for (std::uint8_t c : name.raw) {
        // A padding space, 0x20, becomes "CA" and a NUL becomes "AA"; the 16 raw bytes make the 32
        // letters announced by the length byte.
        out.push_back(static_cast<char>('A' + (c >> 4)));
        out.push_back(static_cast<char>('A' + (c & 0x0F)));
    }
    while (!scope.empty()) {
        std::size_t dot = scope.find('.');
        std::string_view label = scope.substr(0, dot);
        // An empty label would write a zero length, which ends the name early, and decodeName
        // refuses lengths of 64 and up, so neither kind is written.
        if (!label.empty() && label.size() < 64) {
            out.push_back(static_cast<char>(label.size()));
            out.append(label);
        }
        scope = dot == std::string_view::npos ? std::string_view{} : scope.substr(dot + 1);
    }
    out.push_back(0);
    return out;
}

std::optional<Name> decodeName(std::string_view packet, std::size_t& offset) {
    // Work on a copy, so that the caller's offset is unchanged on every failure.
    std::size_t at = offset;
    if (at >= packet.size() || static_cast<std::uint8_t>(packet[at]) != 32 ||
        packet.size() - at < 34)
        return std::nullopt;
    Name n;
    for (std::size_t i = 0; i < 16; ++i) {
        // The cast to an unsigned byte makes characters below 'A' wrap to large values ('@' gives
        // 255), so the single test against 15 catches both ends of the range.
        auto hi = static_cast<std::uint8_t>(packet[at + 1 + 2 * i] - 'A');
        auto lo = static_cast<std::uint8_t>(packet[at + 2 + 2 * i] - 'A');
        if (hi > 15 || lo > 15)
            return std::nullopt;
        n.raw[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    at += 33;
    // Scope labels until the closing zero; pointers (0xC0) are not allowed here.
    while (true) {
        if (at >= packet.size())
            return std::nullopt;
        auto len = static_cast<std::uint8_t>(packet[at]);
        if (len == 0)
            break;
        if (len >= 64 || packet.size() - at - 1 < len)
            return std::nullopt;
        at += 1 + len;
        if (at - offset > kMaxEncodedName)
            return std::nullopt;
    }
    // The closing zero counts towards the limit too, hence the second check after stepping over
    // it.
    ++at;
    if (at - offset > kMaxEncodedName)
        return std::nullopt;
    offset = at;
    return n;
}

} // namespace netbios
