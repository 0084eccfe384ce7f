// SPDX-License-Identifier: GPL-3.0-or-later
// What the platform found it cannot receive, shown at the top of the history
// for as long as the program runs: nobody who started Wispel from a menu
// reads its standard error.
#include "main_window/UWispel.h"

#include "main_window/ReceiveNotices.h"
#include "winapi/overflow.h"
#include "winapi/receive_obstacles.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>

namespace {

// A flood counts with every datagram: one update of the strip is scheduled
// at a time, a little later, so the window is not redrawn per drop.
std::atomic<bool> overflowUpdateScheduled{false};

} // namespace

void TfWispel::WatchReceiveObstacles() {
    // Causes found later (a port lost to a restarted daemon) come from the
    // thread that found them.
    obstacles::setListener([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (fWispel)
                    fWispel->ShowReceiveNotices();
            },
            Qt::QueuedConnection);
    });
    overflow::setListener([] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || overflowUpdateScheduled.exchange(true))
            return;
        QMetaObject::invokeMethod(
            app,
            [] {
                QTimer::singleShot(200, QCoreApplication::instance(), [] {
                    overflowUpdateScheduled = false;
                    if (fWispel)
                        fWispel->ShowReceiveNotices();
                });
            },
            Qt::QueuedConnection);
    });
    ShowReceiveNotices();
}

void TfWispel::ShowReceiveNotices() {
    const QStringList lines = receiveNoticeTexts(obstacles::current()) +
                              overflowNoticeTexts(overflow::total(overflow::Kind::Lost),
                                                  overflow::total(overflow::Kind::Refused));
    if (lines.isEmpty() && !receiveNotice_)
        return;
    if (!receiveNotice_)
        receiveNotice_ = new TReceiveNotice(Panel3);
    receiveNotice_->SetLines(lines);
}

QStringList TfWispel::ReceiveNotices() const {
    return receiveNotice_ ? receiveNotice_->Lines() : QStringList();
}
