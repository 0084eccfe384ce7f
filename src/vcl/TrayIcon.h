// SPDX-License-Identifier: GPL-3.0-or-later
// A notification-area icon with an icon list and an animation that shows the
// list's icons in turn.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace vcl {

class TStatusNotifierItem;

class TRxTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TRxTrayIcon(QObject* parent = nullptr);
    ~TRxTrayIcon() override;

    // The animation's frames.
    QList<QIcon> Icons;
    void SetIcons(QList<QIcon> icons);

    // The icon shown while the animation is off.
    QIcon Icon() const;
    void SetIcon(QIcon icon);

    void SetHint(QString hint);
    QString Hint() const;

    // Shown on a right click; the menu stays owned by the caller.
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const;

    // On: the icons of Icons in turn, one every Interval ms. Off: Icon.
    void SetAnimated(bool on);
    bool Animated() const;
    int Interval = 300;

    // The index in Icons of the frame shown, -1 while not animating.
    int AnimationIndex() const;
    // The icon on display now (the animation frame or Icon).
    QIcon CurrentIcon() const;
    // One animation step, as the timer makes it.
    void StepAnimation();

    // The icon is wanted in the notification area. When there is no
    // notification area yet it appears as soon as one does.
    void Show();
    void Hide();
    bool Visible() const;

    // A notification area is there. Re-checked when the platform says it
    // changed, or every few seconds where it cannot.
    bool Available() const;

public slots:
    // Checks now (the platform's signal or the timer do it too); emits
    // AvailabilityChanged on change.
    void CheckAvailability();

public:
    // For tests: replaces the check of the desktop's notification area.
    void SetAvailabilityProbe(std::function<bool()> probe);

    // Follows the session bus's item watcher from now on: while it is there
    // the icon is a StatusNotifierItem of ours (whenever the watcher came),
    // otherwise the platform's tray icon.
    void WatchStatusNotifierHost();
    // The item on the bus while a watcher hosts it, else null.
    TStatusNotifierItem* StatusNotifierItem() const { return item_; }

signals:
    // A left click on the icon.
    void Click();
    // The popup menu is about to be shown from the icon.
    void PopupRequested();
    void AvailabilityChanged(bool available);

private:
    void applyIcon();
    void applyVisibility();
    void setHostPresent(bool present);
    QIcon attentionIcon() const;

    QSystemTrayIcon* tray_;
    QMenu* menu_ = nullptr;
    QIcon icon_;
    QString hint_;
    bool animated_ = false;
    int frame_ = -1;
    bool wanted_ = false;
    bool available_ = false;
    std::function<bool()> probe_;
    QTimer animation_;
    QTimer availabilityPoll_;
    QDBusServiceWatcher* hostWatcher_ = nullptr;
    bool hostPresent_ = false;
    TStatusNotifierItem* item_ = nullptr;
};

} // namespace vcl
