// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between the ANSI and OEM code pages of the served systems and
// Unicode. The code pages come from the platform settings
// (WISPEL_ANSI_CODEPAGE, WISPEL_OEM_CODEPAGE; CP1251 and CP866 by default).
#pragma once

#include <string>
#include <string_view>

namespace codepage {

enum class Page { Ansi, Oem };

// iconv name of the page in use, e.g. "CP1251".
const std::string& name(Page page);

// Bytes in the page to UTF-8 and back. Bytes the target cannot represent
// become '?', so a conversion never fails and never loses the length of
// what it could convert.
std::string toUtf8(std::string_view bytes, Page page);
std::string fromUtf8(std::string_view utf8, Page page);

// Bytes in the page to UTF-16 code units and back.
std::u16string toUtf16(std::string_view bytes, Page page);
std::string fromUtf16(std::u16string_view text, Page page);

// Between the two pages directly (CharToOemA / OemToCharA).
std::string ansiToOem(std::string_view ansi);
std::string oemToAnsi(std::string_view oem);

// Upper-cases the bytes of a text in the given page, as Windows does for
// NetBIOS names (all letters of the page, not only A to Z).
std::string upper(std::string_view bytes, Page page);

} // namespace codepage
