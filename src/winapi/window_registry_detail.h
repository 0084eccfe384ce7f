// SPDX-License-Identifier: GPL-3.0-or-later
// Read side of the window registry, for the user32 window calls.
#pragma once

#include "winapi/wintypes.h"

#include <optional>
#include <string>

namespace windowreg {

struct WindowInfo {
    std::string className; // ANSI
    std::string text;      // ANSI
    HWND parent = nullptr; // null for a top-level window
};

std::optional<WindowInfo> info(HWND window);

// The window's text for a reader that takes it (GetWindowTextA); tells the
// parent's TextReadHandler the first time a child's text is taken.
std::optional<std::string> takeText(HWND window);

// First top-level window (in Z order) whose class and text match, either
// may be null (any); ANSI, compared ignoring letter case.
HWND findTopLevel(const char* className, const char* text);

// GetWindow's walk: GW_HWNDFIRST/LAST/NEXT/PREV among the window's siblings
// (top-level windows in Z order, or a parent's children), GW_CHILD, GW_OWNER.
HWND related(HWND window, unsigned command);

// Runs the window's close handler under the registry lock, so that remove()
// returning means the handler is not running and never will again.
// False when the window is not registered.
bool close(HWND window);

// Counts every change a reader of the top-level windows may care about: one
// added, removed or brought to the top. waitForChange blocks until the count
// differs from `seen` or the time is up, and returns the count then.
unsigned changeCount();
unsigned waitForChange(unsigned seen, unsigned milliseconds);

} // namespace windowreg
