// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of the real program on a session bus of the test's own: an arrival
// the user does not see becomes a desktop notification whose activation
// shows that message, and a panel's item watcher that comes after the
// program started gets the tray icon as a StatusNotifierItem, which blinks
// by its attention state instead of resending pictures.
#include "lab/wispel_copy.h"
#include "net/net_world.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// What the fake notification server was asked.
struct Notification {
    // Notify fills this by position with a braced list, so the members must keep this order: name,
    // summary, body, replaced id, actions, hints.
    QString appName, summary, body;
    uint replaces = 0;
    QStringList actions;
    QVariantMap hints;
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> calls;

public slots:
    // There is no "body-markup" here, so a client has to send the body as plain text. The test
    // that expects a literal <b>& in the body depends on that.
    QStringList GetCapabilities() { return {"body", "actions"}; }
    // QtDBus dispatches by signature, so the parameter types must match the standard Notify call.
    // The unnamed ones, the icon and the timeout, are accepted and dropped.
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        calls.append({appName, summary, body, replacesId, actions, hints});
        // The list has already grown, so a fresh id is at least 1 and never 0, which means
        // "replaces nothing". A first call gets 1; a second one replacing 1 keeps 1.
        return replacesId ? replacesId : uint(calls.size());
    }
    void CloseNotification(uint) {}
    // The returned string is the first output argument on the bus, and the reference parameters
    // follow it as the others.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = "lab";
        version = "1";
        spec = "1.2";
        return "fake";
    }
};

class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    QStringList items;
    bool hostRegistered() const { return true; }

public slots:
    // QtDBus fills in the trailing QDBusMessage itself; it is no part of the call's signature. An
    // item registering "/StatusNotifierItem" from ":1.5" is stored as ":1.5", while a plain
    // service name is stored unchanged.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // The item's service, or its object path on the caller's name.
        items.append(service.startsWith('/') ? message.service() : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}
};

// Counts a signal of the item's interface.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    // Takes no arguments, so it can be connected both to NewIcon and to NewStatus, which carries a
    // string.
    void hit() { ++count; }
};

// Polls every 20 ms through qWait, which runs the event loop; a plain sleep would keep D-Bus calls
// from reaching the fakes' slots. The condition is evaluated again after the loop, so it must be
// repeatable, and one that slowly blocks can stretch the wait beyond ms.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

// A dbus-daemon of the test's own, with the test connected to it.
struct PrivateBus {
    // Declared first, so removed last: the daemon's socket and log live in this directory.
    QTemporaryDir dir;
    std::unique_ptr<lab::Process> daemon;
    QString address;
    // Only a placeholder until start() assigns the real connection.
    QDBusConnection bus{QString()};

    bool start() {
        address = "unix:path=" + dir.filePath("bus");
        // With --nofork the daemon stays in the process started here instead of moving to the
        // background.
        daemon = std::make_unique<lab::Process>(lab::Args{"dbus-daemon", "--session", "--nofork",
                                                          "--nopidfile",
                                                          "--address=" + address.toStdString()},
                                                dir.filePath("daemon.log").toStdString());
        // The socket file appears only once the daemon listens, and connectToBus makes a single
        // attempt.
        if (!waitFor([&] { return QFile::exists(dir.filePath("bus")); }, 10000))
            return false;
        // Connection names are shared by the whole process. The unique directory path keeps one
        // test from getting another's connection.
        bus = QDBusConnection::connectToBus(address, "lab-bus-" + dir.path());
        return bus.isConnected();
    }
    // Destroying a QDBusConnection object does not close a named connection, so it is closed by
    // name. This body runs before the members go, while the daemon object still exists.
    ~PrivateBus() { QDBusConnection::disconnectFromBus(bus.name()); }
};

// The bus is declared before the copies, so both copies are destroyed before the bus they may be
// using.
struct BusPair {
    PrivateBus bus;
    std::unique_ptr<e2e::WispelCopy> sender, receiver;
};

// Returns null only if the bus did not start. Whether the copies are ready is left to START_ON_BUS
// to check.
std::unique_ptr<BusPair> startOnBus() {
    net::World* W = net::world();
    auto p = std::make_unique<BusPair>();
    if (!p->bus.start())
        return nullptr;
    const std::string program = net::program("wispel");
    const std::string busEnv = "DBUS_SESSION_BUS_ADDRESS=" + p->bus.address.toStdString();
    p->sender = std::make_unique<e2e::WispelCopy>(
        W->lab, W->ours(), program, e2e::CopyOptions{"WBA", net::kGroup, "nt", "", {}, {}});
    // Only the receiver is given the private bus address, so the fakes are set up to hear from
    // this copy and not the sender.
    p->receiver = std::make_unique<e2e::WispelCopy>(
        W->lab, W->second(), program, e2e::CopyOptions{"WBC", net::kGroup, "nt", "", {}, {busEnv}});
    return p;
}

// A macro because ASSERT_TRUE must return from the test itself and P must be declared in its
// scope. Fakes declared after it are destroyed before P.
#define START_ON_BUS()                                                                             \
    NET_WORLD();                                                                                   \
    NEED_PROGRAM("wispel");                                                                        \
    auto P = startOnBus();                                                                         \
    ASSERT_TRUE(P) << "no private session bus";                                                    \
    ASSERT_TRUE(P->sender->ready()) << P->sender->log();                                           \
    ASSERT_TRUE(P->receiver->ready()) << P->receiver->log()

TEST(DesktopBus, AnArrivalInAMinimisedWindowIsNotifiedAndItsActivationShowsTheMessage) {
    START_ON_BUS();
    FakeNotifications server;
    // The object goes up before the name is claimed, so a client that reacts to the name finds
    // something to call.
    ASSERT_TRUE(P->bus.bus.registerObject("/org/freedesktop/Notifications", &server,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(P->bus.bus.registerService("org.freedesktop.Notifications"));

    // Seen: nothing is posted.
    e2e::expectExchange(*P->sender, *P->receiver, "WBC", "while looking");
    // Gives an unwanted Notify time to arrive and be dispatched; checking at once would prove
    // little.
    QTest::qWait(300);
    EXPECT_TRUE(server.calls.isEmpty());

    QJsonObject state = P->receiver->command({{"cmd", "window"}, {"action", "minimize"}});
    ASSERT_TRUE(state["minimized"].toBool()) << P->receiver->log();
    e2e::expectExchange(*P->sender, *P->receiver, "WBC", "Первая строка <b>&\r\nвторая");
    ASSERT_TRUE(waitFor([&] { return !server.calls.isEmpty(); }, 5000)) << "no notification\n"
                                                                        << P->receiver->log();
    // A copy, since later calls append to the list and may move its elements.
    const Notification n = server.calls.last();
    EXPECT_EQ(n.appName, "Wispel");
    EXPECT_EQ(n.summary, "WBA");
    // The first line only, as it came: this server reads no markup.
    EXPECT_EQ(n.body, "Первая строка <b>&");
    // "default" is the key the notification standard gives to activating the bubble itself.
    EXPECT_TRUE(n.actions.contains("default"));
    EXPECT_EQ(n.hints.value("desktop-entry").toString(), "lan.wispel.Wispel");

    // A second arrival while the first bubble is up replaces it.
    e2e::expectExchange(*P->sender, *P->receiver, "WBC", "ещё одно");
    ASSERT_TRUE(waitFor([&] { return server.calls.size() >= 2; }, 5000));
    // With two calls recorded this expects 1, the id that Notify returned for the first.
    EXPECT_EQ(server.calls.last().replaces, uint(server.calls.size() - 1));
    EXPECT_EQ(server.calls.last().body, "ещё одно");
    // Rows count from zero, so a history of three rows gives 2. It is taken now, while the latest
    // message is the last row.
    const int rowOfMessage = int(P->receiver->history().size()) - 1;

    // The user activates the bubble: the window shows, on that message.
    QDBusMessage invoked = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    // The id is still 1 because the replacing call kept it. The uint matters: a plain int would
    // change the signal's signature.
    invoked << uint(1) << QString("default");
    ASSERT_TRUE(P->bus.bus.send(invoked));
    ASSERT_TRUE(waitFor(
        [&] {
            // Each poll overwrites state, so the checks after the wait read the reply that ended
            // it.
            state = P->receiver->command({{"cmd", "window"}});
            return !state["minimized"].toBool();
        },
        5000))
        << P->receiver->log();
    EXPECT_TRUE(state["visible"].toBool());
    EXPECT_EQ(state["row"].toInt(), rowOfMessage);
}

TEST(DesktopBus, AWatcherThatComesLaterGetsTheTrayIconWhichBlinksWithoutResendingIt) {
    START_ON_BUS();
    QTest::qWait(500); // the program is up before the panel
    FakeWatcher watcher;
    // ExportAllProperties is needed besides the slots, or IsStatusNotifierHostRegistered could not
    // be read over the bus.
    ASSERT_TRUE(P->bus.bus.registerObject("/StatusNotifierWatcher", &watcher,
                                          QDBusConnection::ExportAllSlots |
                                              QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(P->bus.bus.registerService("org.kde.StatusNotifierWatcher"));
    ASSERT_TRUE(waitFor([&] { return !watcher.items.isEmpty(); }, 5000))
        << "the item never registered\n"
        << P->receiver->log();
    const QString item = watcher.items.first();

    qDBusRegisterMetaType<QList<QVariant>>();
    // Calls Properties.Get directly and unwraps the variant in the reply. An empty reply yields an
    // invalid QVariant, so the comparisons fail instead of reading a missing argument.
    auto property = [&](const char* name) {
        QDBusMessage get = QDBusMessage::createMethodCall(item, "/StatusNotifierItem",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.kde.StatusNotifierItem") << QString(name);
        QDBusMessage reply = P->bus.bus.call(get, QDBus::Block, 5000);
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().first().value<QDBusVariant>().variant();
    };
    EXPECT_EQ(property("Status").toString(), "Active");
    EXPECT_EQ(property("Title").toString(), "Wispel");
    // The pictures: an array of (width, height, ARGB bytes).
    const QDBusArgument pixmaps = property("IconPixmap").value<QDBusArgument>();
    int pictures = 0;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int w = 0, h = 0;
        QByteArray argb;
        pixmaps.beginStructure();
        pixmaps >> w >> h >> argb;
        pixmaps.endStructure();
        // Four bytes a pixel: a 22 by 22 picture must carry 1936.
        EXPECT_EQ(argb.size(), w * h * 4);
        ++pictures;
    }
    pixmaps.endArray();
    // An empty array would skip the loop and its size checks unnoticed.
    EXPECT_GT(pictures, 0);

    SignalCounter icons, statuses;
    P->bus.bus.connect(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "NewIcon", &icons,
                       SLOT(hit()));
    P->bus.bus.connect(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "NewStatus",
                       &statuses, SLOT(hit()));
    QTest::qWait(200);
    // An arrival with the window not raised (the copies keep Unwrap off).
    e2e::expectExchange(*P->sender, *P->receiver, "WBC", "blink");
    ASSERT_TRUE(waitFor([&] { return property("Status").toString() == "NeedsAttention"; }, 5000));
    QTest::qWait(1500); // five frames of the platform's blinking
    // Blinking by swapping pictures would raise NewIcon at each frame.
    EXPECT_EQ(icons.count, 0);
    // One change, from Active to NeedsAttention; toggling the status for each frame would count
    // more.
    EXPECT_EQ(statuses.count, 1);

    // The panel restarts: the new watcher is told about the item too.
    P->bus.bus.unregisterService("org.kde.StatusNotifierWatcher");
    QTest::qWait(300);
    // Forgets the first registration, so only a fresh one can satisfy the last wait. The watcher
    // object stays exported throughout; just its name goes and returns.
    watcher.items.clear();
    ASSERT_TRUE(P->bus.bus.registerService("org.kde.StatusNotifierWatcher"));
    EXPECT_TRUE(waitFor([&] { return !watcher.items.isEmpty(); }, 5000));
}

} // namespace

#include "desktop_bus_test.moc"
