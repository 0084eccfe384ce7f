// SPDX-License-Identifier: GPL-3.0-or-later
// shell32.dll as the program calls it: the shell's "open" of a file or an
// address, which on Linux goes to the desktop's opener.
#pragma once

#include "winapi/wintypes.h"

constexpr int SW_SHOWNORMAL = 1;

// Results above 32 mean the shell took the request.
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_NOASSOC = 31;

// Texts are in the ANSI code page. A file is relative to the current
// directory, or absolute; "mailto:..." and URLs go to their handlers. Only
// the verb "open" (or none) is known. Returns at once: the opener runs on
// its own.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int showCmd);
