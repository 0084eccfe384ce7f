// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Watches the whole application: the window's own widget is not always sent
// a paint event when its children cover it.
class FirstFrameWatch : public QObject {
public:
    explicit FirstFrameWatch(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || pending_)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_)
            return false;
        pending_ = true;
        // Queued behind this paint pass: the backing store is flushed to the
        // window system before it runs.
        QTimer::singleShot(0, this, [this] {
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            std::fprintf(stderr, "first frame %lld %dx%d\n",
                         static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec,
                         window_->width(), window_->height());
            std::fflush(stderr);
            QCoreApplication::instance()->removeEventFilter(this);
            deleteLater();
        });
        return false;
    }

private:
    QWidget* window_;
    bool pending_ = false;
};

} // namespace

void reportFirstFrame(QWidget* window) {
    if (!std::getenv("WISPEL_REPORT_FIRST_FRAME") || !window)
        return;
    QCoreApplication::instance()->installEventFilter(new FirstFrameWatch(window));
}
