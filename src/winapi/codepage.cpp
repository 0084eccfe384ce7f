// SPDX-License-Identifier: GPL-3.0-or-later
// The code pages of the served systems: which ones are in use, and the
// conversions of codepage.h through their codecs.
#include "winapi/codepage.h"

#include "winapi/ascii.h"
#include "winapi/codepage_codec.h"

#include <cstdlib>
#include <string>

namespace codepage {
namespace {

// A variable that is set but empty counts as unset.
std::string settingOr(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(fallback);
}

// One codec per page for the whole process.
const Codec& codec(Page page) {
    // Both codecs are built at the first call for either page, from the names as they stand then.
    static const Codec ansi(name(Page::Ansi));
    static const Codec oem(name(Page::Oem));
    return page == Page::Ansi ? ansi : oem;
}

} // namespace

// The first call reads both variables, so changing the environment later has no effect. The
// references stay valid as long as the process runs.
const std::string& name(Page page) {
    static const std::string ansi = settingOr("WISPEL_ANSI_CODEPAGE", "CP1251");
    static const std::string oem = settingOr("WISPEL_OEM_CODEPAGE", "CP866");
    return page == Page::Ansi ? ansi : oem;
}

std::string toUtf8(std::string_view bytes, Page page) {
    return codec(page).toUtf8(bytes);
}

std::string fromUtf8(std::string_view utf8, Page page) {
    return codec(page).fromUtf8(utf8);
}

std::u16string toUtf16(std::string_view bytes, Page page) {
    return codec(page).toUtf16(bytes);
}

std::string fromUtf16(std::u16string_view text, Page page) {
    return codec(page).fromUtf16(text);
}

std::string ansiToOem(std::string_view ansi) {
    // Goes from codec to codec, with no UTF-8 or UTF-16 text made here in between.
    return codec(Page::Ansi).into(codec(Page::Oem), ansi);
}

std::string oemToAnsi(std::string_view oem) {
    return codec(Page::Oem).into(codec(Page::Ansi), oem);
}

// Works on UTF-16 so that one set of ranges serves either page. In CP1251 the byte 0xB8 (ё)
// becomes U+0451, less 0x50 is U+0401 (Ё), which goes back as 0xA8.
std::string upper(std::string_view bytes, Page page) {
    std::u16string wide = toUtf16(bytes, page);
    for (char16_t& c : wide) {
        c = ascii::upper(c);
        // The two lower-case ranges lie at different distances from their capitals: я, U+044F,
        // less 0x20 is U+042F.
        if (c >= 0x0430 && c <= 0x044F) // а..я
            c = static_cast<char16_t>(c - 0x20);
        else if (c >= 0x0450 && c <= 0x045F) // ѐ..џ
            c = static_cast<char16_t>(c - 0x50);
    }
    return fromUtf16(wide, page);
}

} // namespace codepage
