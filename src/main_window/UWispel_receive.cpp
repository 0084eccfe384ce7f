// Receiving: the receive worker's life within the main window's, and an
// incoming message, recorded in the history and then announced by raising
// the window or by the blinking tray icon.
#include "main_window/UWispel.h"

#include "transport/UTHread.h"
#include "vcl/TrayIcon.h"

#include <QWindow>
#include <utility>

void TfWispel::StartReceiver() {
    if (receiveWorker_)
        return;
    if (stoppedReceiver_) {
        // The worker stopped before may still hold what the new one takes
        // (the 9x family's mailslot); it ends within one polling period.
        stoppedReceiver_->WaitFor();
        delete stoppedReceiver_;
        stoppedReceiver_ = nullptr;
    }
    receiveWorker_ = new TGetMsg;
    receiveWorker_->OnTerminate = ReceiverTerminated;
    receiveWorker_->Resume();
}

void TfWispel::StopReceiver() {
    if (!receiveWorker_)
        return;
    // Not waited for: it leaves its loop within one polling period, and a
    // step blocked on the window ends when the window goes. Kept until a
    // restart waits for it; once the window is gone it is left to the
    // process end.
    receiveWorker_->Terminate();
    stoppedReceiver_ = std::exchange(receiveWorker_, nullptr);
}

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
