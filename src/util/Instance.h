// How instances of the program know each other: the name of the single-instance
// mutex, and the window message a second start broadcasts to the running one.
#pragma once

#include "winapi/wintypes.h"

// The mutex name, which is also the name of the activation message.
inline constexpr const char* InstanceName = "Wispel For All Windows";

// The registered message that makes the running instance restore itself.
extern UINT ActivationMessage;
