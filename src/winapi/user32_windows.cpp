// SPDX-License-Identifier: GPL-3.0-or-later
// The window calls of user32 on the window registry, and the code page and
// beep helpers.
#include "winapi/codepage.h"
#include "winapi/kernel32.h"
#include "winapi/user32.h"
#include "winapi/window_registry_detail.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Turns the user32 calls into lookups and actions on the shared window registry, keeping no window
// state of its own. A handle is looked up anew in each call, and one the registry does not know
// becomes a zero, null or FALSE result. PostMessageA splits its work: broadcasts go to the
// registered-message delivery, a close request to the registry. The beep handler is the one piece
// of state here, under its own lock.
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// Cuts the value to maxCount - 1 bytes so the terminator fits, and returns the length without it:
// "Dialog" with maxCount 4 gives "Dia" and 3.
int copyOut(const std::string& value, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0)
        return 0;
    std::size_t n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::mutex beepLock;
std::function<void()>& beepHandler() {
    static std::function<void()> handler;
    return handler;
}

} // namespace

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    return windowreg::findTopLevel(className, windowName);
}

HWND GetWindow(HWND hwnd, UINT command) {
    if (!windowreg::info(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return windowreg::related(hwnd, command);
}

int GetClassNameA(HWND hwnd, LPSTR className, int maxCount) {
    auto w = windowreg::info(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return copyOut(w->className, className, maxCount);
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    auto w = windowreg::takeText(hwnd);
    if (!w) {
        // Unlike GetClassNameA, an unknown handle leaves the last error alone and empties the
        // buffer.
        if (text && maxCount > 0)
            text[0] = '\0';
        return 0;
    }
    return copyOut(*w, text, maxCount);
}

BOOL IsWindow(HWND hwnd) {
    return windowreg::info(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowChangeCount() {
    return windowreg::changeCount();
}

DWORD WaitForWindowChange(DWORD seen, DWORD milliseconds) {
    return windowreg::waitForChange(seen, milliseconds);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Tested first: 0xFFFF is no registry handle (those start at 0x10010), so the lookup below
    // would reject it.
    if (hwnd == HWND_BROADCAST)
        return user32::detail::broadcastRegisteredMessage(msg, wParam, lParam);
    if (!windowreg::info(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The registry's windows are dialogs; of the posted messages only the
    // close request acts on them.
    if (msg == WM_CLOSE && !windowreg::close(hwnd)) {
        // Reached when the window was removed after the lookup above, as each registry call takes
        // the lock anew.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL CharToOemA(LPCSTR src, LPSTR dst) {
    if (!src || !dst)
        return FALSE;
    std::string out = codepage::ansiToOem(src);
    // The result is complete before dst is written, so dst may be src; it needs room for the
    // terminator too.
    std::memcpy(dst, out.c_str(), out.size() + 1);
    return TRUE;
}

BOOL OemToCharA(LPCSTR src, LPSTR dst) {
    if (!src || !dst)
        return FALSE;
    std::string out = codepage::oemToAnsi(src);
    std::memcpy(dst, out.c_str(), out.size() + 1);
    return TRUE;
}

BOOL MessageBeep(UINT) {
    std::function<void()> handler;
    {
        std::lock_guard guard(beepLock);
        // Copied out so that the handler runs without beepLock and may itself call setBeepHandler.
        handler = beepHandler();
    }
    if (handler) {
        handler();
    } else if (isatty(STDERR_FILENO)) {
        // Without a GUI the terminal's bell is the system sound.
        [[maybe_unused]] ssize_t n = write(STDERR_FILENO, "\a", 1);
    }
    return TRUE;
}

void user32::detail::setBeepHandler(std::function<void()> handler) {
    std::lock_guard guard(beepLock);
    beepHandler() = std::move(handler);
}
