// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace vcl {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer within this is taken as absent for the call.
constexpr int kCallTimeoutMs = 5000;
// The bubble shows the beginning of a long line only.
constexpr int kBodyMax = 200;

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}
} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent)
    : TDesktopNotifier(QDBusConnection::sessionBus(), parent) {}

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    connected_ = bus_.isConnected();
    if (!connected_)
        return;
    // Signals from the owner of the service's name only.
    bus_.connect(kService, kPath, kInterface, "ActionInvoked", this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, "NotificationClosed", this,
                 SLOT(onClosed(uint, uint)));
}

void TDesktopNotifier::Post(const QString& summary, const QString& body, std::int64_t cookie) {
    if (!connected_)
        return;
    withdrawWanted_ = false;
    next_ = {summary, body, cookie};
    waiting_ = true;
    if (inFlight_)
        return;
    if (!capabilitiesAsked_) {
        // The body is escaped only for a server that reads markup, so the
        // first notification waits for the server's answer.
        capabilitiesAsked_ = true;
        inFlight_ = true;
        auto* watcher =
            new QDBusPendingCallWatcher(bus_.asyncCall(call("GetCapabilities"), kCallTimeoutMs));
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    QDBusPendingReply<QStringList> reply = *w;
                    w->deleteLater();
                    markup_ = reply.isValid() && reply.value().contains("body-markup");
                    inFlight_ = false;
                    if (reply.isError()) {
                        // No server: ask again with the next arrival.
                        capabilitiesAsked_ = false;
                        waiting_ = false;
                        return;
                    }
                    if (waiting_)
                        send(next_);
                });
        return;
    }
    send(next_);
}

void TDesktopNotifier::Withdraw() {
    waiting_ = false;
    if (inFlight_) {
        withdrawWanted_ = true;
        return;
    }
    if (shownId_ == 0)
        return;
    QDBusMessage close = call("CloseNotification");
    close << shownId_;
    bus_.call(close, QDBus::NoBlock);
    shownId_ = 0;
}

QString TDesktopNotifier::bodyFor(const QString& text) const {
    // The first line with something in it.
    QString line;
    for (const QString& part : text.split('\n')) {
        line = part.trimmed();
        if (!line.isEmpty())
            break;
    }
    if (line.size() > kBodyMax)
        line = line.left(kBodyMax - 1) + QChar(0x2026);
    return markup_ ? line.toHtmlEscaped() : line;
}

void TDesktopNotifier::send(const Note& note) {
    waiting_ = false;
    inFlight_ = true;
    QDBusMessage notify = call("Notify");
    QVariantMap hints{{"category", QStringLiteral("im.received")}};
    if (!DesktopEntry.isEmpty())
        hints.insert("desktop-entry", DesktopEntry);
    notify << QStringLiteral("Wispel") << shownId_ << IconName
           << (markup_ ? note.summary.toHtmlEscaped() : note.summary) << bodyFor(note.body)
           << QStringList{"default", QStringLiteral("Показать")} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, kCallTimeoutMs));
    const std::int64_t cookie = note.cookie;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, cookie](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                inFlight_ = false;
                if (reply.isValid()) {
                    shownId_ = reply.value();
                    shownCookie_ = cookie;
                }
                if (withdrawWanted_) {
                    withdrawWanted_ = false;
                    Withdraw();
                } else if (waiting_) {
                    send(next_);
                }
            });
}

void TDesktopNotifier::onActionInvoked(uint id, const QString&) {
    if (id != 0 && id == shownId_)
        emit Activated(shownCookie_);
}

void TDesktopNotifier::onClosed(uint id, uint) {
    if (id == shownId_)
        shownId_ = 0;
}

} // namespace vcl
