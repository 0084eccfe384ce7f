// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of the settings dialog's buttons.
#pragma once

#include <QIcon>

enum class PropGlyph { Ok, Cancel, Lookup, AutoColor, Up, Down, Sort, Add, Delete };

QIcon propGlyph(PropGlyph glyph);
