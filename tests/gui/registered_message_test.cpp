// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/RegisteredMessages.h"
#include "winapi/user32.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Checks that a registered message broadcast by a second process reaches a listener here, with its
// number intact and on the GUI thread. The temporary runtime directory has to be in the
// environment before the listener and the peer start, so that the socket lands there and the peer
// inherits the same path. The inner block destroys the listener before the directory is searched
// for leftovers.
TEST(RegisteredMessages, ArriveOnTheGuiThreadFromAnotherProcess) {
    QTemporaryDir runtime;
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    {
        vcl::TRegisteredMessageListener listener("Wispel For All Windows");
        EXPECT_EQ(listener.Message(), RegisterWindowMessageA("Wispel For All Windows"));
        QThread* seenOn = nullptr;
        // Connected without a receiver object, the lambda runs directly in the emitting thread, so
        // seenOn is the thread that emitted.
        QObject::connect(&listener, &vcl::TRegisteredMessageListener::Received,
                         [&] { seenOn = QThread::currentThread(); });
        QSignalSpy spy(&listener, &vcl::TRegisteredMessageListener::Received);

        // What a second instance does at its start.
        QProcess second;
        second.start(WISPEL_TEST_PEER, {"broadcast", "Wispel For All Windows", "0", "0"});
        ASSERT_TRUE(second.waitForFinished(5000));
        EXPECT_EQ(second.exitCode(), 0);
        ASSERT_TRUE(spy.wait(5000));
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy[0][0].toUInt(), listener.Message());
        EXPECT_EQ(seenOn, QCoreApplication::instance()->thread());

        // Another message number does not arrive.
        user32::detail::broadcastRegisteredMessage(RegisterWindowMessageA("Other"), 1, 1);
        EXPECT_FALSE(spy.wait(200));
    }
    // The listener is gone, and so is its socket.
    EXPECT_TRUE(QDir(runtime.filePath("wispel")).entryList(QDir::System).isEmpty());
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
