// An incoming message: recorded in the history, then announced by raising
// the window or by the blinking tray icon.
#include "main_window/UWispel.h"

#include "vcl/TrayIcon.h"

#include <QWindow>

void TfWispel::PresentIncoming(const QString& from, const QString& text) {
    AddHistoryRow(from, text, HistoryDirection::Incoming, -1);
    if (Settings.Unwrap)
        RaiseMainWindow();
    else
        TrayIcon->SetAnimated(true);
}

void TfWispel::RaiseMainWindow() {
    vcl::Application->Restore();
    // Above every ordinary window for now, without staying on top (with
    // AlwOnTop the window is topmost already).
    if (!Settings.AlwOnTop) {
        if (QWindow* window = windowHandle()) {
            const Qt::WindowFlags flags = window->flags();
            window->setFlags(flags | Qt::WindowStaysOnTopHint);
            window->setFlags(flags & ~Qt::WindowStaysOnTopHint);
        }
        raise();
    }
    activateWindow();
    mMsg->setFocus();
}
