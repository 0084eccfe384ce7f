// SPDX-License-Identifier: GPL-3.0-or-later
// QString at the edges of the Qt parts: text in the ANSI and OEM code pages.
// Header-only, so the networking core keeps building without Qt.
#pragma once

#include "winapi/codepage.h"

#include <QString>
#include <string>
#include <string_view>

namespace codepage {

inline QString fromAnsi(std::string_view ansi) {
    return QString::fromStdU16String(toUtf16(ansi, Page::Ansi));
}

inline std::string toAnsi(const QString& text) {
    return fromUtf8(text.toStdString(), Page::Ansi);
}

// OEM text is read as the program reads it on Windows, turned into ANSI
// first: a character the ANSI page lacks reads as '?'.
inline QString fromOem(std::string_view oem) {
    return fromAnsi(oemToAnsi(oem));
}

} // namespace codepage
