// SPDX-License-Identifier: GPL-3.0-or-later
// For the start-up benchmark: with WISPEL_REPORT_FIRST_FRAME set, the first
// frame of a window is reported on stderr once it has been painted and handed
// to the window system:
//   first frame <CLOCK_MONOTONIC ns> <width>x<height>
// Unset (the normal case) it costs one environment look-up.
#pragma once

class QWidget;

void reportFirstFrame(QWidget* window);
