// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/window_registry.h"

#include "winapi/codepage.h"
#include "winapi/user32.h"
#include "winapi/window_registry_detail.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace windowreg {
namespace {

// Keeps the windows in a map by handle, with parents and children naming each other by handle, and
// a separate list that orders the top-level ones. Each handle in that list has a map entry, and
// `lock` guards both together. Adding, removing or raising a top-level window also bumps a change
// count, which sleeping readers wait on under changeLock. Where both locks are needed, `lock` is
// taken first. Close and text-read handlers run on the calling thread with `lock` held, so they
// may call back in but must not wait for another thread that needs the registry.
struct Window {
    std::string className;
    std::string text;
    HWND parent = nullptr;
    std::vector<HWND> children;
    CloseHandler onClose;
    TextReadHandler onChildTextRead; // cleared once it ran
};

// Recursive: a close handler may itself call into the registry (remove,
// setText) on the posting thread.
std::recursive_mutex lock;
std::unordered_map<HWND, Window>& windows() {
    static std::unordered_map<HWND, Window> all;
    return all;
}
// Top-level windows, the top of the Z order first.
std::list<HWND>& zOrder() {
    static std::list<HWND> order;
    return order;
}
// Above HWND_BROADCAST and every small constant; step 2 like real handles.
std::uintptr_t nextHandle = 0x10010;

// The change count has a lock of its own: waiters never hold the registry's.
std::mutex changeLock;
std::condition_variable changed;
unsigned changes = 0;

void noteChange() {
    {
        std::lock_guard guard(changeLock);
        ++changes;
    }
    changed.notify_all();
}

// The caller holds `lock`, which guards nextHandle. The first handle is 0x10010, the next 0x10012.
HWND newHandle() {
    HWND h = reinterpret_cast<HWND>(nextHandle);
    nextHandle += 2;
    return h;
}

bool sameIgnoringCase(const std::string& a, const char* b) {
    const codepage::Page page = codepage::Page::Ansi;
    return codepage::upper(a, page) == codepage::upper(b, page);
}

// Siblings of a window in their order: the Z order for top-level windows.
std::vector<HWND> siblings(const Window& w) {
    if (w.parent) {
        auto it = windows().find(w.parent);
        return it == windows().end() ? std::vector<HWND>{} : it->second.children;
    }
    return {zOrder().begin(), zOrder().end()};
}

void forget(HWND window) {
    auto it = windows().find(window);
    if (it == windows().end())
        return;
    // A copy, because each nested call erases its handle from this window's own children list.
    for (HWND child : std::vector<HWND>(it->second.children))
        forget(child);
    it = windows().find(window);
    if (it->second.parent) {
        auto p = windows().find(it->second.parent);
        if (p != windows().end())
            std::erase(p->second.children, window);
    } else {
        zOrder().remove(window);
        // A woken reader still has to wait for `lock`, so it cannot see the window half removed.
        // Children raise no count: a dialog with two children counts once.
        noteChange();
    }
    windows().erase(it);
}

} // namespace

HWND addTopLevel(const std::string& className, const std::string& text, CloseHandler onClose) {
    return addTopLevelBelow(nullptr, className, text, std::move(onClose));
}

HWND addTopLevelBelow(HWND sibling, const std::string& className, const std::string& text,
                      CloseHandler onClose, const ChildWindows& children,
                      TextReadHandler onChildTextRead) {
    std::lock_guard guard(lock);
    HWND h = newHandle();
    windows().emplace(
        h, Window{className, text, nullptr, {}, std::move(onClose), std::move(onChildTextRead)});
    // The parent's entry must exist by now, as addChild looks it up by handle.
    for (const auto& [childClass, childText] : children)
        addChild(h, childClass, childText);
    auto above = std::find(zOrder().begin(), zOrder().end(), sibling);
    // With A above B, a new C below A gives A, C, B. A child handle is not in this list, so as a
    // sibling it puts C on top.
    if (sibling && above != zOrder().end())
        zOrder().insert(std::next(above), h);
    else
        zOrder().push_front(h);
    noteChange();
    return h;
}

HWND addChild(HWND parent, const std::string& className, const std::string& text) {
    std::lock_guard guard(lock);
    auto p = windows().find(parent);
    if (p == windows().end())
        return nullptr;
    HWND h = newHandle();
    // Done before the emplace below, which may rehash the map and invalidate p.
    p->second.children.push_back(h);
    windows().emplace(h, Window{className, text, parent, {}, {}, {}});
    return h;
}

void setText(HWND window, const std::string& text) {
    std::lock_guard guard(lock);
    auto it = windows().find(window);
    // No noteChange here: a new text alone does not wake the waiters.
    if (it != windows().end())
        it->second.text = text;
}

void bringToTop(HWND window) {
    std::lock_guard guard(lock);
    auto it = windows().find(window);
    if (it == windows().end() || it->second.parent)
        return;
    zOrder().remove(window);
    zOrder().push_front(window);
    noteChange();
}

void remove(HWND window) {
    std::lock_guard guard(lock);
    forget(window);
}

std::optional<WindowInfo> info(HWND window) {
    std::lock_guard guard(lock);
    auto it = windows().find(window);
    if (it == windows().end())
        return std::nullopt;
    return WindowInfo{it->second.className, it->second.text, it->second.parent};
}

HWND findTopLevel(const char* className, const char* text) {
    std::lock_guard guard(lock);
    for (HWND h : zOrder()) {
        const Window& w = windows().at(h);
        if (className && !sameIgnoringCase(w.className, className))
            continue;
        if (text && !sameIgnoringCase(w.text, text))
            continue;
        return h;
    }
    return nullptr;
}

HWND related(HWND window, unsigned command) {
    std::lock_guard guard(lock);
    auto it = windows().find(window);
    if (it == windows().end())
        return nullptr;
    if (command == GW_CHILD)
        return it->second.children.empty() ? nullptr : it->second.children.front();
    if (command == GW_OWNER)
        return nullptr;
    // The row holds at least the window itself, so front(), back() and pos are valid. With A, B, C
    // from the top, NEXT of B is C, PREV of B is A, and NEXT of C is null.
    std::vector<HWND> row = siblings(it->second);
    auto pos = std::find(row.begin(), row.end(), window);
    switch (command) {
    case GW_HWNDFIRST:
        return row.front();
    case GW_HWNDLAST:
        return row.back();
    case GW_HWNDNEXT:
        return pos + 1 == row.end() ? nullptr : *(pos + 1);
    case GW_HWNDPREV:
        return pos == row.begin() ? nullptr : *(pos - 1);
    default:
        return nullptr;
    }
}

std::optional<std::string> takeText(HWND window) {
    std::lock_guard guard(lock);
    auto it = windows().find(window);
    if (it == windows().end())
        return std::nullopt;
    std::string text = it->second.text;
    // A top-level window has a null parent, which is never a key in the map, so reading its own
    // text runs no handler.
    if (auto p = windows().find(it->second.parent);
        p != windows().end() && p->second.onChildTextRead) {
        // Emptied before the call, so it runs once even if the handler reads a child's text again;
        // the local one outlives a remove() from inside it.
        TextReadHandler handler = std::exchange(p->second.onChildTextRead, nullptr);
        handler();
    }
    return text;
}

unsigned changeCount() {
    std::lock_guard guard(changeLock);
    return changes;
}

unsigned waitForChange(unsigned seen, unsigned milliseconds) {
    std::unique_lock guard(changeLock);
    // The count is compared before sleeping, so a change made since the caller read `seen` is not
    // missed: seen 7 with the count at 8 returns 8 at once.
    changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                     [seen] { return changes != seen; });
    return changes;
}

bool close(HWND window) {
    std::lock_guard guard(lock);
    auto it = windows().find(window);
    if (it == windows().end())
        return false;
    // The window stays registered until remove() is called; without a handler the request still
    // succeeds and does nothing.
    if (it->second.onClose) {
        CloseHandler handler = it->second.onClose; // survives a remove() inside it
        handler();
    }
    return true;
}

} // namespace windowreg
