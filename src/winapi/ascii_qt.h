// SPDX-License-Identifier: GPL-3.0-or-later
// The A..Z folding of ascii.h on QString, for the Qt parts. Header-only, so
// the networking core keeps building without Qt.
#pragma once

#include "winapi/ascii.h"

#include <QString>

// The text with a to z upper-cased and every other character as it is.
inline QString asciiUpper(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        c = QChar(ascii::upper(c.unicode()));
    return out;
}

// The text with A to Z lower-cased and every other character as it is.
inline QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        c = QChar(ascii::lower(c.unicode()));
    return out;
}

// asciiUpper(a) == asciiUpper(b), without making either: for walks over
// every node of a large tree.
inline bool sameUpToLatinCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (ascii::upper(a[i].unicode()) != ascii::upper(b[i].unicode()))
            return false;
    return true;
}
