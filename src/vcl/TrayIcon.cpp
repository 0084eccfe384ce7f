// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/TrayIcon.h"

#include "vcl/SessionBus.h"
#include "vcl/StatusNotifierItem.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vcl {

namespace {
// How often a missing notification area is looked for again where the
// platform does not tell.
constexpr int kAvailabilityPollMs = 3000;
} // namespace

TRxTrayIcon::TRxTrayIcon(QObject* parent)
    : QObject(parent), tray_(new QSystemTrayIcon(this)),
      probe_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
    available_ = probe_();
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            emit Click();
        else if (r == QSystemTrayIcon::Context)
            emit PopupRequested();
    });
    connect(&animation_, &QTimer::timeout, this, &TRxTrayIcon::StepAnimation);
    // On X11 the platform tells when a notification area comes or goes
    // (its selection changes hands), so nothing has to wake to look; other
    // platforms are asked again every few seconds.
    // The platform's interface is a QObject (its one base) whose header Qt
    // does not install.
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (native && native->inherits("QPlatformNativeInterface") &&
        native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0 &&
        connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this,
                SLOT(CheckAvailability()))) {
        return;
    }
    availabilityPoll_.setInterval(kAvailabilityPollMs);
    connect(&availabilityPoll_, &QTimer::timeout, this, &TRxTrayIcon::CheckAvailability);
    availabilityPoll_.start();
}

TRxTrayIcon::~TRxTrayIcon() = default;

void TRxTrayIcon::SetIcons(QList<QIcon> icons) {
    Icons = std::move(icons);
    if (frame_ >= Icons.size())
        frame_ = Icons.isEmpty() ? -1 : 0;
    if (item_)
        item_->SetAttentionIcon(attentionIcon());
    applyIcon();
}

QIcon TRxTrayIcon::Icon() const {
    return icon_;
}

void TRxTrayIcon::SetIcon(QIcon icon) {
    icon_ = std::move(icon);
    if (item_) {
        item_->SetIcon(icon_);
        item_->SetAttentionIcon(attentionIcon());
    }
    applyIcon();
}

void TRxTrayIcon::SetHint(QString hint) {
    hint_ = std::move(hint);
    tray_->setToolTip(hint_);
    if (item_)
        item_->SetToolTip(hint_);
}

QString TRxTrayIcon::Hint() const {
    return hint_;
}

void TRxTrayIcon::SetPopupMenu(QMenu* menu) {
    menu_ = menu;
    tray_->setContextMenu(menu);
}

QMenu* TRxTrayIcon::PopupMenu() const {
    return menu_;
}

void TRxTrayIcon::SetAnimated(bool on) {
    if (on == animated_)
        return;
    animated_ = on;
    if (item_)
        item_->SetNeedsAttention(on);
    frame_ = on && !Icons.isEmpty() ? 0 : -1;
    applyVisibility(); // starts or stops the blinking
    applyIcon();
}

bool TRxTrayIcon::Animated() const {
    return animated_;
}

int TRxTrayIcon::AnimationIndex() const {
    return frame_;
}

QIcon TRxTrayIcon::CurrentIcon() const {
    return tray_->icon();
}

void TRxTrayIcon::StepAnimation() {
    if (!animated_ || Icons.isEmpty())
        return;
    frame_ = (frame_ + 1) % int(Icons.size());
    if (animation_.interval() != Interval)
        animation_.setInterval(Interval);
    applyIcon();
}

void TRxTrayIcon::Show() {
    wanted_ = true;
    applyVisibility();
}

void TRxTrayIcon::Hide() {
    wanted_ = false;
    applyVisibility();
}

bool TRxTrayIcon::Visible() const {
    return tray_->isVisible();
}

bool TRxTrayIcon::Available() const {
    return available_;
}

void TRxTrayIcon::CheckAvailability() {
    bool now = hostPresent_ || probe_();
    if (now == available_)
        return;
    available_ = now;
    applyVisibility();
    emit AvailabilityChanged(now);
}

void TRxTrayIcon::SetAvailabilityProbe(std::function<bool()> probe) {
    probe_ = std::move(probe);
    CheckAvailability();
}

void TRxTrayIcon::applyIcon() {
    if (animated_ && frame_ >= 0 && frame_ < Icons.size())
        tray_->setIcon(Icons[frame_]);
    else
        tray_->setIcon(icon_);
}

void TRxTrayIcon::applyVisibility() {
    // Without a notification area the icon waits until one appears. While a
    // watcher hosts items, an item of ours stands in for the platform's
    // icon; it is on the bus only while the icon is wanted (a hidden icon's
    // service goes away, which takes it off the panel).
    const bool itemWanted = hostPresent_ && wanted_;
    if (itemWanted && !item_) {
        item_ = new TStatusNotifierItem(QDBusConnection::sessionBus(), this);
        item_->SetIcon(icon_);
        item_->SetAttentionIcon(attentionIcon());
        item_->SetToolTip(hint_);
        item_->SetNeedsAttention(animated_);
        connect(item_, &TStatusNotifierItem::Activated, this, &TRxTrayIcon::Click);
        connect(item_, &TStatusNotifierItem::MenuRequested, this, [this](int x, int y) {
            emit PopupRequested();
            if (menu_)
                menu_->popup(QPoint(x, y));
        });
        item_->RegisterWithWatcher();
    } else if (!itemWanted && item_) {
        delete item_;
        item_ = nullptr;
    }
    tray_->setVisible(wanted_ && available_ && !hostPresent_);
    // The platform's icon blinks by its timer, a hosted item by itself.
    if (animated_ && !hostPresent_) {
        if (!animation_.isActive())
            animation_.start(Interval);
    } else {
        animation_.stop();
    }
}

QIcon TRxTrayIcon::attentionIcon() const {
    for (const QIcon& frame : Icons)
        if (frame.cacheKey() != icon_.cacheKey())
            return frame;
    return Icons.isEmpty() ? icon_ : Icons.first();
}

void TRxTrayIcon::WatchStatusNotifierHost() {
    if (hostWatcher_ || !sessionBusExpected())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    hostWatcher_ = new QDBusServiceWatcher(kStatusNotifierWatcher, bus,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(hostWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // A new owner is a new watcher that knows nothing of us yet.
                if (!owner.isEmpty() && item_)
                    item_->RegisterWithWatcher();
                setHostPresent(!owner.isEmpty());
            });
    // Whether it is there already, asked without waiting.
    auto* asked = new QDBusPendingCallWatcher(
        bus.interface()->asyncCall("NameHasOwner", kStatusNotifierWatcher), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<bool> reply = *w;
        w->deleteLater();
        if (reply.isValid() && reply.value())
            setHostPresent(true);
    });
}

void TRxTrayIcon::setHostPresent(bool present) {
    if (present == hostPresent_)
        return;
    hostPresent_ = present;
    applyVisibility();
    CheckAvailability();
}

} // namespace vcl
