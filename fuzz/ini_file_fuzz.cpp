// SPDX-License-Identifier: GPL-3.0-or-later
// Any settings file text: a read of a key ends, and a write of a plain key
// leaves a text that reads it back and that the same write leaves alone.
// Input: section LF key LF value LF, then the file text.
#include "vcl/IniFiles.h"
#include "winapi/codepage_qt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string_view line(std::string_view& rest) {
    std::size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return l;
}

// Printable ASCII, no blank at either end, none of the characters that make
// a line a section or a comment or end a key name.
bool plain(std::string_view s, bool name) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ')
        return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7E || (name && (c == '[' || c == ']' || c == '=' || c == ';')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view section = line(rest), key = line(rest), value = line(rest);
    const std::string text(rest);
    const QString s = codepage::fromAnsi(section), k = codepage::fromAnsi(key);
    vcl::inifile::lookup(text, s, k);
    if (!plain(section, true) || !plain(key, true) || !plain(value, false))
        return 0;
    const std::string written = vcl::inifile::assign(text, s, k, std::string(value));
    if (vcl::inifile::lookup(written, s, k) != std::string(value))
        std::abort();
    if (vcl::inifile::assign(written, s, k, std::string(value)) != written)
        std::abort();
    return 0;
}
