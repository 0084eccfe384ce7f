// SPDX-License-Identifier: GPL-3.0-or-later
// A second process for the single-instance, broadcast and process-end tests.
//   test_peer mutex NAME            create the mutex, print the last error, hold it
//   test_peer listen NAME           print "ready", then the first message received
//   test_peer broadcast NAME W L    broadcast NAME's message, print the result
//   test_peer workers               run an event loop with a worker blocked in a
//                                   socket read and one that keeps synchronizing,
//                                   drop the main window, end; print what happened
//   test_peer qt-texts              start the program's application object and
//                                   print the texts of the standard OK and
//                                   Cancel buttons
#include "vcl/Forms.h"
#include "vcl/Thread.h"
#include "winapi/kernel32.h"
#include "winapi/user32.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct BlockedReader : vcl::TThread {
    BlockedReader() : TThread(true) {}
    void Execute() override {
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        char b[16];
        ::recv(s, b, sizeof b, 0); // nobody sends
        Synchronize([] { std::printf("blocked worker reached the GUI\n"); });
    }
};

struct Synchronizer : vcl::TThread {
    Synchronizer() : TThread(true) {}
    void Execute() override {
        int steps = 0;
        while (Synchronize([&] { ++steps; }))
            Sleep(1);
        std::printf("refused after %s\n", steps > 0 ? "steps" : "nothing");
        std::fflush(stdout);
    }
};

int workers(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    (new BlockedReader)->Resume(); // left running, as a worker in a network call
    auto* synchronizer = new Synchronizer;
    synchronizer->FreeOnTerminate = true; // ends once it is refused
    synchronizer->Resume();
    QTimer::singleShot(100, [&] {
        vcl::SetMainWindowGone();
        app.quit();
    });
    int rc = app.exec();
    Sleep(50); // the refused worker prints
    std::printf("main returns\n");
    std::fflush(stdout);
    return rc;
}

int qtTexts(int argc, char** argv) {
    vcl::TGuiApplication app(argc, argv);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
        std::printf("%s\n", box.button(which)->text().toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "workers")
        return workers(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "qt-texts")
        return qtTexts(argc, argv);
    if (argc < 3)
        return 2;
    std::string command = argv[1];
    if (command == "mutex") {
        HANDLE h = CreateMutexA(nullptr, TRUE, argv[2]);
        std::printf("%lu\n", static_cast<unsigned long>(GetLastError()));
        std::fflush(stdout);
        if (!h)
            return 1;
        ReleaseMutex(h);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    if (command == "listen") {
        std::mutex m;
        std::condition_variable cv;
        std::string got;
        bool ok =
            user32::detail::listenRegisteredMessages(argv[2], [&](UINT msg, WPARAM w, LPARAM l) {
                std::lock_guard lock(m);
                if (got.empty())
                    got = std::to_string(msg) + " " + std::to_string(w) + " " + std::to_string(l);
                cv.notify_all();
            });
        if (!ok)
            return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return !got.empty(); }))
            return 3;
        std::printf("%s\n", got.c_str());
        std::fflush(stdout);
        lock.unlock();
        user32::detail::stopListening();
        return 0;
    }
    if (command == "broadcast" && argc == 5) {
        UINT msg = RegisterWindowMessageA(argv[2]);
        BOOL ok = user32::detail::broadcastRegisteredMessage(
            msg, std::strtoull(argv[3], nullptr, 10), std::strtoll(argv[4], nullptr, 10));
        std::printf("%d\n", ok);
        return ok ? 0 : 1;
    }
    return 2;
}
