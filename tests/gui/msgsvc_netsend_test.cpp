// SPDX-License-Identifier: GPL-3.0-or-later
// Net Send as the program makes it (BindNetApi, SendNetMessage through the
// process node) to a Messenger service on loopback.
#include "support/loopback_ports.h"
#include "transport/UMsgGet.h"
#include "transport/UMsgSend.h"
#include "winapi/kernel32.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/netapi32.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/node/node.h"
#include "winapi/platform.h"
#include "winapi/user32.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

using namespace netbios;

namespace {

constexpr Ipv4 kReceiver = kLoopback; // 127.0.0.1
constexpr Ipv4 kProcess = 0x7F000002; // the process node: 127.0.0.2
// No node runs here; the unbind test listens on this address itself.
constexpr Ipv4 kSlowPeer = 0x7F000003;

// The process node is made once per process, so its settings are too.
std::uint16_t suiteBase() {
    // A static local is set up on the first call only. The variables have to be in place before
    // the process node is made, and later tests must get the same ports, since that node keeps
    // them.
    static std::uint16_t base = [] {
        std::uint16_t b = looptest::freeBase({kReceiver, kProcess, kSlowPeer});
        std::string ports[] = {std::to_string(b), std::to_string(b + 1), std::to_string(b + 2)};
        setenv("WISPEL_NBT_NAME_PORT", ports[0].c_str(), 1);
        setenv("WISPEL_NBT_DGRAM_PORT", ports[1].c_str(), 1);
        setenv("WISPEL_NBT_SESSION_PORT", ports[2].c_str(), 1);
        setenv("WISPEL_NBT_BIND", "127.0.0.2", 1);
        setenv("WISPEL_NBT_BROADCAST", "127.0.0.1", 1);
        setenv("WISPEL_NBT_HOST_RESOLVER", "0", 1);
        setenv("WISPEL_COMPUTERNAME", "WMSNET", 1);
        setenv("WISPEL_WORKGROUP", "WMSGRP", 1);
        platform::reload();
        return b;
    }();
    return base;
}

class NetSend : public testing::Test {
protected:
    void SetUp() override {
        base = suiteBase();
        ASSERT_NE(base, 0);
        // The receiver is new for each test, on the fixed ports the process node already knows.
        receiver = std::make_unique<Node>(
            looptest::nodeConfig("WMSRECV", "WMSGRP", kReceiver, base, {kProcess}));
        receiver->start();
        service = std::make_unique<msgsvc::MessengerService>(*receiver);
        // A failure to bind is reported through this callback and fails the test.
        BindNetApi([](const QString& e) { ADD_FAILURE() << e.toStdString(); });
    }
    void TearDown() override {
        // The unbind test has already done this, so a second call has to do no harm. The service
        // goes before the node it refers to.
        UnbindNetApi();
        service.reset();
        receiver->stop();
    }
    // Waits for the next pop-up, splits its text into sender and message, and returns only when
    // the window has gone, so that two calls in a row cannot take the same one.
    bool capture(QString& from, QString& text) {
        HWND window = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    return FindMessengerWindow(text, window, QStringLiteral("Служба сообщений"));
                },
                5000))
            return false;
        ParseMessengerText(text, from);
        PostMessageA(window, WM_CLOSE, 0, 0);
        return QTest::qWaitFor([&] { return !IsWindow(window); }, 2000);
    }
    std::uint16_t base = 0;
    std::unique_ptr<Node> receiver;
    std::unique_ptr<msgsvc::MessengerService> service;
};

// Runs the send on a worker, as the send worker does, while the GUI thread
// shows what arrives.
bool sendOnWorker(const QString& name, const QString& text) {
    // The worker gets its own copies of the strings, so it does not depend on the caller's.
    auto result = std::async(std::launch::async, [=] { return SendNetMessage(name, text); });
    // Polls every 10 milliseconds so that events are handled between polls. Calling get() at once
    // would stop the event loop for the whole send.
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

// The same, with the last error the send left on its thread.
std::pair<bool, DWORD> sendOnWorkerWhy(const QString& name, const QString& text) {
    auto result = std::async(std::launch::async, [=] {
        SetLastError(ERROR_SUCCESS);
        bool sent = SendNetMessage(name, text);
        return std::make_pair(sent, GetLastError());
    });
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

} // namespace

TEST_F(NetSend, EachFailureLeavesItsReason) {
    // Holds its names and takes sessions, but nothing there takes messages.
    Node refusing(looptest::nodeConfig("WMSMUTE", "WMSGRP", kSlowPeer, base, {kProcess}));
    refusing.start();
    const struct {
        const char* to;
        DWORD error;
        const char* reason;
    } cases[] = {
        {"NOBODY", NERR_NameNotFound, "Компьютер не найден"},
        {"127.0.0.3", ERROR_REQ_NOT_ACCEP, "Сообщение отклонено"},
        {"127.0.0.4", ERROR_HOST_UNREACHABLE, "Нет ответа"}, // no node, no listener
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        auto [sent, error] = sendOnWorkerWhy(QString::fromUtf8(c.to), QStringLiteral("x"));
        EXPECT_FALSE(sent);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(SendFailureText(error), QString::fromUtf8(c.reason));
    }
    UnbindNetApi();
    auto [sent, error] = sendOnWorkerWhy(QStringLiteral("WMSRECV"), QStringLiteral("x"));
    EXPECT_FALSE(sent);
    EXPECT_EQ(SendFailureText(error), QStringLiteral("Не найдена библиотека netapi32.dll"));
}

TEST_F(NetSend, CyrillicTextReachesTheServiceByNameAndByAddress) {
    QString text;
    for (int i = 0; i < 895; ++i)
        text += QChar(0x0410 + (i * 5) % 64);
    text.replace(300, 2, QStringLiteral("\r\n"));
    QString from, got;
    ASSERT_TRUE(sendOnWorker(QStringLiteral("WMSRECV"), text));
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(from, QStringLiteral("WMSNET"));
    EXPECT_EQ(got, text);

    ASSERT_TRUE(sendOnWorker(QStringLiteral("127.0.0.1"), QStringLiteral("по адресу")));
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(got, QStringLiteral("по адресу"));

    // Typography the code pages lack arrives in plain form, as the sender's row shows it.
    const QString typography = QStringLiteral("— «ёлочки» … ‘да’");
    ASSERT_TRUE(sendOnWorker(QStringLiteral("WMSRECV"), typography));
    ASSERT_TRUE(capture(from, got));
    EXPECT_EQ(got, QStringLiteral("- \"ёлочки\" ... 'да'"));
    EXPECT_EQ(got, MessageAsSent(typography));

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(sendOnWorker(QStringLiteral("NOBODY"), QStringLiteral("x")));
    EXPECT_LT(timer.elapsed(), 4000);
}

TEST_F(NetSend, UnbindDuringASendNeitherWaitsNorPullsTheLibraryAway) {
    // A peer that takes the session request and answers it only after a while.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The session port is base + 2, the same offset for each address.
    sockaddr_in a = sock::toSockaddr({kSlowPeer, static_cast<std::uint16_t>(base + 2)});
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::atomic<bool> requested = false;
    std::thread peer([&] {
        int s = accept(listener, nullptr, nullptr);
        // A session request is 72 bytes long: 4 of header and two encoded names of 34 each.
        char request[72];
        std::size_t got = 0;
        // TCP may deliver the request in pieces, so it is collected until complete or until the
        // connection ends.
        while (got < sizeof request) {
            ssize_t n = recv(s, request + got, sizeof request - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Set only after the whole request has been read, so the main thread knows that the send
        // is now waiting for an answer.
        requested = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Five bytes: the type of a negative answer, flags, a length of 1 in two bytes, and the
        // error code.
        const char refused[] = {'\x83', 0, 0, 1, '\x82'}; // called name not present
        send(s, refused, sizeof refused, 0);
        close(s);
    });

    HMODULE library = LoadLibraryA("netapi32.dll");
    // This gives back the reference just taken, so the library stays loaded only through the
    // binding and the running send, whose effect the checks below can then observe.
    FreeLibrary(library); // only its value is needed
    auto send = std::async(std::launch::async,
                           [] { return SendNetMessage(QStringLiteral("127.0.0.3"), "x"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return requested.load(); }, 5000));
    QElapsedTimer timer;
    timer.start();
    UnbindNetApi();
    // The peer holds its answer for 500 milliseconds, so an unbind that waited for the send would
    // take far longer than 100.
    EXPECT_LT(timer.elapsed(), 100);
    // The function can still be found: the running send keeps the library loaded although the
    // binding is gone.
    EXPECT_NE(GetProcAddress(library, "NetMessageBufferSend"), nullptr);
    // A send started after the unbind is refused, even to a receiver that is there.
    EXPECT_FALSE(SendNetMessage(QStringLiteral("WMSRECV"), "after the unbind"));

    // get() waits for the running send, which fails with the peer's refusal. With its end the last
    // hold on the library goes, so the function is no longer found.
    EXPECT_FALSE(send.get());
    EXPECT_EQ(GetProcAddress(library, "NetMessageBufferSend"), nullptr);
    peer.join();
    close(listener);
}
