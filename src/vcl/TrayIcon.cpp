#include "vcl/TrayIcon.h"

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
    applyIcon();
}

QIcon TRxTrayIcon::Icon() const {
    return icon_;
}

void TRxTrayIcon::SetIcon(QIcon icon) {
    icon_ = std::move(icon);
    applyIcon();
}

void TRxTrayIcon::SetHint(QString hint) {
    hint_ = std::move(hint);
    tray_->setToolTip(hint_);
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
    if (on) {
        frame_ = Icons.isEmpty() ? -1 : 0;
        animation_.start(Interval);
    } else {
        animation_.stop();
        frame_ = -1;
    }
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
    bool now = probe_();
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
    // Without a notification area the icon waits until one appears.
    tray_->setVisible(wanted_ && available_);
}

} // namespace vcl
