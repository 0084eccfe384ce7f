// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Settings.h"

#include "core/Instance.h"

TSettings Settings;
bool IsWinNT = false;
UINT ActivationMessage = 0;
