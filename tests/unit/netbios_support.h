// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the NetBIOS and SMB tests: hex fixtures and loopback ports.
#pragma once

#include "support/test_support.h"

#include <string>
#include <string_view>

namespace nbtest {

inline std::string fromHex(std::string_view hex) {
    std::string out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string digits;
    for (char c : hex)
        if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
    return out;
}

// A captured packet: tests/fixtures/<name>.hex as bytes.
inline std::string fixture(const std::string& name) {
    return fromHex(testsupport::readFile(testsupport::fixturePath(name + ".hex")));
}

} // namespace nbtest
