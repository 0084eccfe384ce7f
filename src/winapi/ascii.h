// SPDX-License-Identifier: GPL-3.0-or-later
// Case folding of the Latin letters A..Z only, the way names are compared on
// the wire and in the system's tables: independent of the C locale, bytes
// and characters outside A..Z stay as they are.
#pragma once

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace ascii {

// A control byte (C0 or DEL): never part of a name or a text shown.
template <std::integral Char> constexpr bool isControl(Char c) {
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    return u < 0x20 || u == 0x7F;
}

template <std::integral Char> constexpr bool isLetter(Char c) {
    return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

template <std::integral Char> constexpr bool isLetterOrDigit(Char c) {
    return isLetter(c) || (c >= Char('0') && c <= Char('9'));
}

template <std::integral Char> constexpr Char upper(Char c) {
    return c >= Char('a') && c <= Char('z') ? Char(c - Char('a') + Char('A')) : c;
}

template <std::integral Char> constexpr Char lower(Char c) {
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = upper(c);
    return out;
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lower(c);
    return out;
}

inline bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

} // namespace ascii
