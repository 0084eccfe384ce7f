// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance guard: a named mutex that exists while the first
// instance runs, and the window message a second start broadcasts to it.
#pragma once

#include "core/Instance.h"
#include "winapi/wintypes.h"

#include <QString>
#include <string>

// The mutex is named InstanceName, as is the activation message.

// Another instance holds the mutex.
extern bool PrevInstanceRunning;

// Runs once at process start, before the application exists. The mutex
// handle stays open until the process ends.
void CheckPrevInstance();

// Why the mutex could not be had, so that it is unknown whether another
// instance runs (the program then does not start): one English line for
// standard error and the text of the error box. Both empty when it was had.
struct InstanceCheckFailure {
    std::string log;
    QString message;
};
const InstanceCheckFailure& PrevInstanceCheckFailure();
