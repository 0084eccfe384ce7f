// SPDX-License-Identifier: GPL-3.0-or-later
// The frame a window manager puts around a top-level window. Qt learns it
// only at the window's next configure event, which may come long after the
// manager framed the window (or never, until the user moves it); the manager
// says it at once in _NET_FRAME_EXTENTS on X11.
#pragma once

#include <QMargins>

#include <functional>

class QWindow;

namespace vcl {

// The frame's width on each side: as the window manager says it, or as Qt
// knows it where the manager says nothing (other platforms, no manager).
QMargins FrameMargins(const QWindow* window);

// Runs onChange on the GUI thread each time the window manager gives the
// window another frame. Lives as long as the window.
void WatchFrameMargins(QWindow* window, std::function<void()> onChange);

} // namespace vcl
