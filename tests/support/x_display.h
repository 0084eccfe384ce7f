// SPDX-License-Identifier: GPL-3.0-or-later
// An X display of the test's own (Xvfb), for tests of the real program
// under a real window system.
#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {

// Starts Xvfb on the first free display number from `first` on (40 tried)
// and waits until it takes connections; the display's name (":N"), empty
// when none could be had.
QString startOwnDisplay(QProcess& xvfb, int first);

} // namespace testsupport
