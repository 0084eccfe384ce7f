// SPDX-License-Identifier: GPL-3.0-or-later
// The top-level dialogs that user32's window calls see: the Messenger
// service's pop-ups and the program's own message boxes ("#32770" dialogs,
// as on Windows). The GUI side registers its windows here; FindWindowA,
// GetWindow, GetClassNameA, GetWindowTextA and PostMessageA(WM_CLOSE) read
// and act on this registry from any thread. Plain C++, no GUI in here.
#pragma once

#include "winapi/wintypes.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace windowreg {

// Called when WM_CLOSE is posted to the window, on the posting thread; the
// GUI side hands the close to its own thread. Never called after remove().
using CloseHandler = std::function<void()>;

// A new top-level window, placed above all others (first in Z order).
// className and text are ANSI bytes.
HWND addTopLevel(const std::string& className, const std::string& text, CloseHandler onClose);

// Called the first time a reader takes the text of one of the window's
// children (GetWindowTextA), on the reading thread and under the registry
// lock: it must only hand the news on. Never called after remove().
using TextReadHandler = std::function<void()>;

// A new top-level window placed directly below `sibling` (a top-level
// window), or on top when sibling is null or gone, together with its
// children (class, text), so no reader ever sees it without them.
using ChildWindows = std::vector<std::pair<std::string, std::string>>;
HWND addTopLevelBelow(HWND sibling, const std::string& className, const std::string& text,
                      CloseHandler onClose, const ChildWindows& children = {},
                      TextReadHandler onChildTextRead = {});

// A child window, appended after the parent's existing children.
HWND addChild(HWND parent, const std::string& className, const std::string& text);

void setText(HWND window, const std::string& text);

// Moves a top-level window to the top of the Z order (it was activated).
void bringToTop(HWND window);

// Forgets the window and its children. Handles are never reused.
void remove(HWND window);

} // namespace windowreg
