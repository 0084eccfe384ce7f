#include "core/Settings.h"

TSettings Settings;
bool IsWinNT = false;
