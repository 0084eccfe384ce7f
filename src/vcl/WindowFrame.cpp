// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace vcl {
namespace {

// Null before the application object exists and on platforms other than X11; callers take null as
// the sign to leave the X11 path.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t* c) {
    // Asked of the server once and then reused whatever connection is passed in. A failed reply is
    // kept as well, as XCB_ATOM_NONE, so frameExtents then finds nothing for the rest of the
    // process.
    static const xcb_atom_t atom = [c] {
        // The 0 lets the server create the name if nobody has used it yet; 18 is the length of the
        // name.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, 18, "_NET_FRAME_EXTENTS");
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }();
    return atom;
}

// left, right, top, bottom, as the manager set them; none when it set none.
std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t atom = frameExtentsAtom(c);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    // The length 4 counts 32-bit units, hence the 16 bytes checked below. A window without the
    // property still gets a reply, but one whose type is not CARDINAL.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // Points into the reply's own memory, so it is valid only while reply lives.
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // A frame is a few pixels wide; anything else is not one.
    for (int i = 0; i < 4; ++i)
        if (v[i] > 1000)
            return std::nullopt;
    // The property's order is left, right, top, bottom while QMargins takes left, top, right,
    // bottom: values 4, 5, 30, 6 become QMargins(4, 30, 5, 6).
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// Keeps the window's frame as the manager last set it, read again only when
// the manager changes it: the bounds are asked for at every move and resize.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
public:
    // The window is the QObject parent, so it owns the watch and deletes it.
    FrameWatch(QWindow* window, std::function<void()> onChange)
        : QObject(window), window_(window), onChange_(std::move(onChange)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FrameWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    std::optional<QMargins> extents(xcb_connection_t* c) {
        // A flag apart from extents_, because "the manager set none" is an answer too and is kept
        // like any other until the property changes.
        if (!known_) {
            extents_ = frameExtents(c, xcb_window_t(window_->winId()));
            known_ = true;
        }
        return extents_;
    }

    // Sees the native events of the whole application, hence the checks of type, window and atom.
    // It returns false even on a match, so Qt still handles the event.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !window_)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client; without the mask such a
        // notification would not match.
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        xcb_connection_t* c = x11Connection();
        if (c && notify->window == xcb_window_t(window_->winId()) &&
            notify->atom == frameExtentsAtom(c)) {
            // Only marks the kept value as stale; the next extents() reads the property. This
            // comes before the handler is queued, so the handler gets the new frame.
            known_ = false;
            // After the event is done with: the handler may move the window.
            QMetaObject::invokeMethod(
                this, [this] { onChange_(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWindow> window_;
    std::function<void()> onChange_;
    bool known_ = false;
    std::optional<QMargins> extents_;
};

} // namespace

QMargins FrameMargins(const QWindow* window) {
    if (!window)
        return {};
    // The handle is checked first because winId() would otherwise create the platform window as a
    // side effect of a mere question.
    if (xcb_connection_t* c = x11Connection(); c && window->handle()) {
        auto* watch = window->findChild<FrameWatch*>(QString(), Qt::FindDirectChildrenOnly);
        const std::optional<QMargins> extents =
            watch ? watch->extents(c) : frameExtents(c, xcb_window_t(window->winId()));
        if (extents)
            return *extents;
    }
    return window->frameMargins();
}

// Without a window or off X11 nothing is installed and onChange never runs. Each call adds a watch
// of its own, so two calls mean two callbacks per change.
void WatchFrameMargins(QWindow* window, std::function<void()> onChange) {
    if (window && x11Connection())
        new FrameWatch(window, std::move(onChange));
}

} // namespace vcl
