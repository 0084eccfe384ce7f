// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings dialog computes without a window: the automatic colours,
// the hosts editor's order and the cleaning of typed values.
#pragma once

#include "core/Hosts.h"

#include <QColor>
#include <QString>
#include <cstdint>

// A pseudo-random colour n, 0 <= n < 0xFFFFFF, red in the low byte. The
// colour it will be shown against is handed in but not consulted.
std::int32_t RandomColor(std::int32_t reference);
// A colour as a colour value, red in the low byte.
std::int32_t colorValueOf(const QColor& color);
// Seeds the generator behind RandomColor from the clock.
void RandomizeColors();

// Byte-by-byte in the ANSI code page: capitals before small letters, Latin
// before Cyrillic, a beginning before the longer name.
bool ansiGreater(const QString& a, const QString& b);
// Every pair out of order is exchanged, first entry against every later one.
void sortHostsByName(THostList& hosts);

// A name or alias as the hosts file can keep it: ';' ends a field and a line
// break ends the line, so neither (nor any other control character) stays;
// the file is in the ANSI code page, so a character the page lacks (it would
// be saved as '?') does not stay either.
QString cleanHostField(const QString& text);
inline constexpr int MaxHostFieldLength = 255;
// The ANSI code page cannot hold the character (half of a surrogate pair
// counts as such).
bool outsideAnsiPage(QChar c);
// What the field shows when it refused such a character.
QString outsideAnsiPageHint();

// The address a masked field shows: blanks removed, "..." is no address.
QString addressFromMask(const QString& shown);
// What the masked field shows for an address: four groups of three places,
// each group's digits at its right ("192.168.  0.  5"). An address that is
// no such groups of digits is left to the mask as it is.
QString maskedAddress(const QString& address);
// The field's text with the digits of its first `groups` groups moved to the
// right of their places, as a group is shown once it is typed.
QString alignAddressGroups(const QString& shown, int groups);

// Minutes between browses: 0 to 1440, text that is no number counts as 0.
int timeRefreshFromText(const QString& text);
inline constexpr int MaxTimeRefresh = 1440;
