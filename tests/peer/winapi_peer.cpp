// A second process for the single-instance and broadcast tests.
//   winapi_peer mutex NAME            create the mutex, print the last error, hold it
//   winapi_peer listen NAME           print "ready", then the first message received
//   winapi_peer broadcast NAME W L    broadcast NAME's message, print the result
#include "winapi/kernel32.h"
#include "winapi/user32.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv) {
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
            user32detail::listenRegisteredMessages(argv[2], [&](UINT msg, WPARAM w, LPARAM l) {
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
        user32detail::stopListening();
        return 0;
    }
    if (command == "broadcast" && argc == 5) {
        UINT msg = RegisterWindowMessageA(argv[2]);
        BOOL ok = user32detail::broadcastRegisteredMessage(msg, std::strtoull(argv[3], nullptr, 10),
                                                           std::strtoll(argv[4], nullptr, 10));
        std::printf("%d\n", ok);
        return ok ? 0 : 1;
    }
    return 2;
}
