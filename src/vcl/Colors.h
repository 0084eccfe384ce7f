// SPDX-License-Identifier: GPL-3.0-or-later
// Colour values as the form library keeps them, and the colours they stand for.
#pragma once

#include <QColor>
#include <cstdint>

// A colour value as a colour: 0x00BBGGRR, or 0x80000000 plus a system
// colour index taken from the application's palette.
QColor colorFromValue(std::uint32_t value);

// The colour text is drawn in on a background, both as colour values. A
// system text colour (the user set none) that cannot be read on a fixed
// background, such as a dark theme's light text on the cream history, gives
// way to black or white, whichever stands out more.
QColor textColorOn(std::uint32_t text, std::uint32_t background);
