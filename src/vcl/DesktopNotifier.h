// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications (org.freedesktop.Notifications on the session bus)
// for arrivals the user does not see. Every call is asynchronous, so a slow
// or missing notification service never holds the GUI thread; without a
// service nothing happens.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vcl {

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(QObject* parent = nullptr);
    TDesktopNotifier(const QDBusConnection& bus, QObject* parent);

    // The desktop entry (without ".desktop") the server shows as the sender
    // and the themed icon name.
    QString DesktopEntry;
    QString IconName;

    // Shows summary and body; `cookie` comes back with Activated when the
    // user activates the notification. While one of ours is on screen the
    // next replaces it, and while the service has not answered the last
    // call only the newest waits, so a burst of arrivals is one bubble and a
    // bounded number of calls.
    void Post(const QString& summary, const QString& body, std::int64_t cookie);

    // The bubble on screen is taken down (the user has seen the window).
    void Withdraw();

signals:
    void Activated(std::int64_t cookie);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    struct Note {
        QString summary, body;
        std::int64_t cookie = 0;
    };
    void send(const Note& note);
    QString bodyFor(const QString& text) const;

    QDBusConnection bus_;
    bool connected_ = false;
    bool capabilitiesAsked_ = false;
    bool markup_ = false; // the server reads markup in the body
    bool inFlight_ = false;
    bool waiting_ = false;
    Note next_;
    uint shownId_ = 0; // the bubble on screen, 0 when none
    std::int64_t shownCookie_ = 0;
    bool withdrawWanted_ = false;
};

} // namespace vcl
