// SPDX-License-Identifier: GPL-3.0-or-later
// NetBIOS names: 15 bytes of name in the OEM code page, upper case, padded
// with spaces, and a suffix byte that says which service owns the name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netbios {

// Suffixes the messenger and its peers use.
constexpr std::uint8_t kWorkstation = 0x00; // computer (unique) or workgroup (group)
constexpr std::uint8_t kMessenger = 0x03;   // messenger service
constexpr std::uint8_t kServer = 0x20;      // file server; SMB sessions

struct Name {
    std::array<std::uint8_t, 16> raw{}; // 15 padded name bytes, then the suffix

    // Upper-cases in the OEM code page and pads with spaces; longer names are
    // cut to 15 bytes. "*" is padded with NULs (the wildcard of node status
    // and of broadcast datagrams).
    static Name fromOem(std::string_view oem, std::uint8_t suffix);
    // The same from the ANSI code page (the way the settings hold names).
    static Name fromAnsi(std::string_view ansi, std::uint8_t suffix);
    // The wildcard "*" with NUL padding and suffix 0x00.
    static Name wildcard();

    // The name bytes without the padding (trailing spaces or NULs).
    std::string oem() const;
    std::uint8_t suffix() const { return raw[15]; }
    Name withSuffix(std::uint8_t suffix) const;
    // "PEERB<03>", OEM bytes of the name; for logs and diagnostics.
    std::string toString() const;
    // Equal ignoring letter case, for names that other systems sent.
    bool sameAs(const Name& other) const;

    friend bool operator==(const Name&, const Name&) = default;
};

// First-level encoding (each half byte as 'A' + nibble), as a
// length-prefixed label followed by the scope labels and the closing 0:
// 34 bytes for an empty scope. scope: dotted, e.g. "corp.example" or "".
std::string encodeName(const Name& name, std::string_view scope = {});

// Reads an encoded name at `offset` of a packet; on success moves offset past
// it (scope labels included, which are skipped) and returns the name. Fails on
// a first label that is not 32 letters A..P, on labels running past the
// packet, on compression pointers and on a name longer than 255 bytes.
std::optional<Name> decodeName(std::string_view packet, std::size_t& offset);

} // namespace netbios
