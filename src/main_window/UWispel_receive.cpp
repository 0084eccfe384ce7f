// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving: the receive worker's life within the main window's, and an
// incoming message, recorded in the history and then announced by raising
// the window or by the blinking tray icon.
#include "main_window/UWispel.h"

#include "main_window/HistoryGrid.h"
#include "transport/UTHread.h"
#include "vcl/DesktopNotifier.h"
#include "vcl/Forms.h"
#include "vcl/SessionBus.h"
#include "vcl/TrayIcon.h"

#include <QApplication>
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
    const bool unseen = !Attended();
    AddHistoryRow(from, text, HistoryDirection::Incoming, -1);
    if (unseen)
        notifyArrival(from, text, HistoryCount() - 1);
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

bool TfWispel::Attended() const {
    return isVisible() && !isMinimized() && isActiveWindow();
}

void TfWispel::notifyArrival(const QString& from, const QString& text, int row) {
    // The taskbar is asked once until the user has looked: a burst would
    // otherwise set the window's urgency for every message.
    if (!attentionAsked_) {
        attentionAsked_ = true;
        QApplication::alert(this);
    }
    if (!notifier_) {
        if (!vcl::sessionBusExpected())
            return;
        notifier_ = new vcl::TDesktopNotifier(this);
        notifier_->DesktopEntry = QStringLiteral("lan.wispel.Wispel");
        notifier_->IconName = QStringLiteral("lan.wispel.Wispel");
        connect(notifier_, &vcl::TDesktopNotifier::Activated, this, &TfWispel::showArrival);
    }
    notifier_->Post(from, text, (historyClears_ << 32) | std::int64_t(row));
}

void TfWispel::showArrival(std::int64_t cookie) {
    RaiseMainWindow();
    TrayIcon->SetAnimated(false);
    const int row = int(cookie & 0xFFFFFFFF);
    if ((cookie >> 32) == historyClears_ && row < sgHistory->RowCount())
        sgHistory->SetRow(row);
}
