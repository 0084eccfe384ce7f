// SPDX-License-Identifier: GPL-3.0-or-later
// The name the program's single instance is known by, and the registered
// message that asks a running instance to show itself.
#pragma once

#include "winapi/wintypes.h"

inline constexpr const char* InstanceName = "Wispel For All Windows";

// Registered from InstanceName at start; 0 before.
extern UINT ActivationMessage;
