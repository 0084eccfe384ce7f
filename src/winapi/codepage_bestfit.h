// SPDX-License-Identifier: GPL-3.0-or-later
// Message text for a code page that lacks some of its typography: dashes,
// quotes, the ellipsis and the special spaces go in their nearest plain form,
// as the system's own conversions of text for a code page do, so that the
// other side reads "-" and "\"" instead of "?". A character the page holds is
// left as it is; names and files are converted without this.
#pragma once

#include "winapi/codepage.h"

#include <string>
#include <string_view>

namespace codepage {

// The text with each character that the page lacks and that has a plain
// form replaced by that form.
std::u16string bestFit(std::u16string_view text, Page page);

// Message text into the page: bestFit, then fromUtf16 (what is still not in
// the page becomes '?').
std::string messageFromUtf16(std::u16string_view text, Page page);

// Message text in the ANSI page into the OEM page (CharToOemA for a
// message): what the OEM page lacks goes in its plain form.
std::string messageAnsiToOem(std::string_view ansi);

} // namespace codepage
