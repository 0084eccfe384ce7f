// SPDX-License-Identifier: GPL-3.0-or-later
// Whether this desktop session has a session bus to talk to. Without one the
// bus library would try to start a bus of its own (autolaunch); the program
// never asks for that.
#pragma once

namespace vcl {

bool sessionBusExpected();

} // namespace vcl
