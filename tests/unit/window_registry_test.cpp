// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/user32.h"
#include "winapi/window_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the window registry through the Win32 calls that read it: the tests add, raise, retitle
// and remove windows with windowreg functions, then ask FindWindowA, GetWindow, GetWindowTextA and
// their kin what they see. The two helpers build a string from the count a call returns, so a
// removed window reads as "". The registry is reached through free functions, not an object made
// per test, so each test removes the windows it added; a leftover would turn up in a later search.
std::string className(HWND h) {
    char buf[64];
    int n = GetClassNameA(h, buf, sizeof buf);
    return std::string(buf, n);
}

std::string text(HWND h, int max = 256) {
    std::vector<char> buf(max);
    int n = GetWindowTextA(h, buf.data(), max);
    return std::string(buf.data(), n);
}

} // namespace

TEST(WindowRegistry, ZOrderSiblingsAndChildren) {
    // A new top-level window goes in front of the earlier ones, so from front to back the order is
    // top, other, below. Children keep their order of creation instead: icon, label, ok.
    HWND below = windowreg::addTopLevel("#32770", "first", {});
    HWND other = windowreg::addTopLevel("TForm", "other", {});
    HWND top = windowreg::addTopLevel("#32770", "second", {});
    HWND icon = windowreg::addChild(top, "Static", "");
    HWND label = windowreg::addChild(top, "Static", "hello");
    HWND ok = windowreg::addChild(top, "Button", "OK");

    // Two windows have this class; the search starts at the front and so finds top.
    EXPECT_EQ(FindWindowA("#32770", nullptr), top);
    EXPECT_EQ(FindWindowA(nullptr, "FIRST"), below); // names match ignoring case
    // Class and title must fit the same window: "other" exists, but as a TForm.
    EXPECT_EQ(FindWindowA("#32770", "other"), nullptr);
    EXPECT_EQ(GetWindow(below, GW_HWNDFIRST), top);
    EXPECT_EQ(GetWindow(top, GW_HWNDNEXT), other);
    EXPECT_EQ(GetWindow(other, GW_HWNDPREV), top);
    EXPECT_EQ(GetWindow(top, GW_HWNDPREV), nullptr);
    EXPECT_EQ(GetWindow(top, GW_CHILD), icon);
    EXPECT_EQ(GetWindow(icon, GW_HWNDNEXT), label);
    EXPECT_EQ(GetWindow(label, GW_HWNDLAST), ok);
    EXPECT_EQ(GetWindow(ok, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(ok, GW_CHILD), nullptr);

    windowreg::bringToTop(below);
    EXPECT_EQ(FindWindowA("#32770", nullptr), below);
    EXPECT_EQ(GetWindow(top, GW_HWNDFIRST), below);

    EXPECT_EQ(className(label), "Static");
    EXPECT_EQ(text(label), "hello");
    EXPECT_EQ(text(label, 3), "he"); // cut to the buffer, NUL included
    windowreg::setText(label, "changed");
    EXPECT_EQ(text(label), "changed");

    // Removing a parent takes its children along, so label is dead too without a call of its own.
    windowreg::remove(top);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(label));
    EXPECT_EQ(text(label), "");
    EXPECT_EQ(GetWindow(label, GW_HWNDFIRST), nullptr);
    windowreg::remove(below);
    windowreg::remove(other);
    EXPECT_EQ(FindWindowA("#32770", nullptr), nullptr);
}

TEST(WindowRegistry, CloseRequestReachesTheWindowUntilItIsRemoved) {
    std::atomic<int> closes = 0;
    HWND h = windowreg::addTopLevel("#32770", "x", [&] { ++closes; });
    std::thread poster([h] { PostMessageA(h, WM_CLOSE, 0, 0); });
    poster.join();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(PostMessageA(h, WM_SETREDRAW, 0, 0)); // other messages do nothing
    EXPECT_EQ(closes, 1);
    windowreg::remove(h);
    EXPECT_FALSE(PostMessageA(h, WM_CLOSE, 0, 0));
    EXPECT_EQ(closes, 1);

    // A handler that removes its own window (a close on the same thread).
    HWND self = nullptr;
    // The handler captures self by reference because the handle is known only once addTopLevel has
    // returned. It calls back into the registry from inside PostMessageA, so a non-recursive lock
    // held across the handler would hang here.
    self = windowreg::addTopLevel("#32770", "self", [&] { windowreg::remove(self); });
    EXPECT_TRUE(PostMessageA(self, WM_CLOSE, 0, 0));
    EXPECT_FALSE(IsWindow(self));
}

TEST(WindowRegistry, FirstReadOfAChildTextIsToldOnce) {
    int reads = 0;
    HWND h = windowreg::addTopLevelBelow(nullptr, "#32770", "caption", {},
                                      {{"Static", "text"}, {"Button", "OK"}}, [&] { ++reads; });
    EXPECT_EQ(text(h), "caption"); // the caption is not the message
    EXPECT_EQ(reads, 0);
    HWND label = GetWindow(h, GW_CHILD);
    EXPECT_EQ(className(label), "Static"); // nor is its class
    EXPECT_EQ(reads, 0);
    // Two children are read, yet the count stays at one: the callback belongs to the window, not
    // to each child.
    EXPECT_EQ(text(label), "text");
    EXPECT_EQ(text(GetWindow(label, GW_HWNDNEXT)), "OK");
    EXPECT_EQ(reads, 1);
    windowreg::remove(h);
}

TEST(WindowRegistry, ConcurrentReadersAndWriters) {
    std::atomic<bool> stop = false;
    std::thread reader([&] {
        char buf[64];
        while (!stop) {
            // The writer may remove h or c between any two calls. A dead handle gives a null
            // neighbour, which ends the walk, and the outer loop starts again from the front.
            for (HWND h = FindWindowA("#32770", nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
                GetWindowTextA(h, buf, sizeof buf);
                for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    GetClassNameA(c, buf, sizeof buf);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        HWND h = windowreg::addTopLevel("#32770", "t", [] {});
        windowreg::addChild(h, "Static", "s");
        PostMessageA(h, WM_CLOSE, 0, 0);
        windowreg::remove(h);
    }
    // Must come before the join, as the reader leaves its loop only on this flag.
    stop = true;
    reader.join();
    EXPECT_EQ(FindWindowA("#32770", "t"), nullptr);
}
