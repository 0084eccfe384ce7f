// SPDX-License-Identifier: GPL-3.0-or-later
// Termination signals as a request to the GUI thread.
#pragma once

#include <functional>

// SIGTERM and SIGINT run request on the GUI thread (through a self-pipe), at
// the next turn of its event loop, so a request may come while the last one
// still shows a box. A signal that comes before the GUI thread took the
// last one ends the process: that thread no longer answers.
void installTerminationRequest(std::function<void()> request);
