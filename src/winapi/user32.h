// SPDX-License-Identifier: GPL-3.0-or-later
// user32: registered messages, the broadcast, the top-level dialog registry
// the capture code walks, code page helpers and window calls.
#pragma once

#include "winapi/wintypes.h"

#include <functional>
#include <string>

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SETREDRAW = 0x000B;
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(std::uintptr_t{0xFFFF});

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// The same string gives the same number in every process of the user
// (0xC000 to 0xFFFF, as on Windows).
UINT RegisterWindowMessageA(LPCSTR name);

// hwnd = HWND_BROADCAST with a registered message: every running process of
// the user that listens for that message receives it (vcl delivers it to the
// application's message hook). A real hwnd with WM_CLOSE: the dialog closes.
// Safe from any thread.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The registry of top-level dialogs (class "#32770"): the Messenger
// service's pop-ups and the program's own message boxes. Safe from any thread.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND GetWindow(HWND hwnd, UINT command);
int GetClassNameA(HWND hwnd, LPSTR className, int maxCount);
int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
BOOL IsWindow(HWND hwnd);

// Not Windows calls: lets a reader that looks at the top-level windows every
// so often also wake as soon as they change (one added, closed or brought
// to the top). WaitForWindowChange returns once the count differs from
// `seen` or after `milliseconds`, with the count then.
DWORD GetWindowChangeCount();
DWORD WaitForWindowChange(DWORD seen, DWORD milliseconds);

// ANSI <-> OEM in place or into dst (dst may equal src).
BOOL CharToOemA(LPCSTR src, LPSTR dst);
BOOL OemToCharA(LPCSTR src, LPSTR dst);

BOOL MessageBeep(UINT type);
constexpr UINT MB_OK = 0x00000000;

namespace user32::detail {
// Delivery of a registered message posted to HWND_BROADCAST: to every
// process of the user that listens for it (see listenRegisteredMessages).
// TRUE also when nobody listens; FALSE only for a message number outside the
// registered range.
BOOL broadcastRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam);

// Starts listening for the registered message of that name (the number is
// RegisterWindowMessageA(name)). onMessage runs on a listener thread of ours,
// once per message received; vcl::TRegisteredMessageListener hands it to the
// GUI thread. Returns false when the listening socket cannot be made.
bool listenRegisteredMessages(const std::string& name,
                              std::function<void(UINT msg, WPARAM, LPARAM)> onMessage);
// Ends every listener of this process (or those for one name); no callback of
// theirs runs after it returns. Not to be called from a callback.
void stopListening();
void stopListening(const std::string& name);

// What MessageBeep plays: the GUI layer sets its own sound; without one
// the terminal bell rings. Safe from any thread.
void setBeepHandler(std::function<void()> handler);
} // namespace user32::detail
