// SPDX-License-Identifier: GPL-3.0-or-later
// Registered window messages and their broadcast to the user's other
// processes. Every listening process binds a datagram socket of its own in the
// user's runtime directory, named after the message number and its pid; a
// broadcast sends one datagram to each such socket it finds there.
#include "winapi/ascii.h"
#include "winapi/kernel32.h"
#include "winapi/unique_fd.h"
#include "winapi/user32.h"
#include "winapi/user_runtime_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kRegisteredCount = 0x4000;
constexpr std::uint32_t kMagic = 0x4D505357; // "WSPM"

struct Datagram {
    std::uint32_t magic;
    std::uint32_t msg;
    std::uint64_t wParam;
    std::int64_t lParam;
};

std::string socketPrefix(UINT msg) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "msg-%04X-", msg);
    return prefix;
}

bool fillAddress(sockaddr_un& addr, const std::string& path) {
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

struct Listener {
    std::string name;
    UINT msg = 0;
    std::string path;
    os::UniqueFd socket;
    os::UniqueFd wakeRead, wakeWrite;
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;
    std::thread thread;

    void run() {
        pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            Datagram d{};
            ssize_t n = ::recv(socket.get(), &d, sizeof d, MSG_DONTWAIT);
            // Anything but our exact datagram for our number is dropped.
            if (n == ssize_t(sizeof d) && d.magic == kMagic && d.msg == msg)
                onMessage(d.msg, WPARAM(d.wParam), LPARAM(d.lParam));
        }
    }

    void close() {
        while (::write(wakeWrite.get(), "x", 1) < 0 && errno == EINTR) {
        }
        if (thread.joinable())
            thread.join();
        socket.reset();
        wakeRead.reset();
        wakeWrite.reset();
        ::unlink(path.c_str());
    }
};

std::mutex listenersLock;
// Never destroyed: a listener still running at exit must not meet a
// destroyed list (or a joinable thread's destructor).
auto& listeners = *new std::vector<std::unique_ptr<Listener>>;
unsigned listenerSerial = 0;

} // namespace

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // FNV-1a of the name without letter case: the same number in every
    // process, with no shared table.
    std::uint32_t hash = 2166136261u;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = ascii::upper(static_cast<unsigned char>(*p));
        hash = (hash ^ c) * 16777619u;
    }
    return kFirstRegistered + hash % kRegisteredCount;
}

namespace user32::detail {

BOOL broadcastRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg < kFirstRegistered || msg >= kFirstRegistered + kRegisteredCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string dir = os::userRuntimeDir();
    if (dir.empty())
        return TRUE; // no place where anybody could listen
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return TRUE;
    os::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const std::string prefix = socketPrefix(msg);
    const Datagram datagram{kMagic, msg, std::uint64_t(wParam), std::int64_t(lParam)};
    while (dirent* entry = ::readdir(d)) {
        if (!sock.valid() || std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        std::string path = dir + "/" + entry->d_name;
        sockaddr_un addr{};
        if (!fillAddress(addr, path))
            continue;
        ssize_t n = ::sendto(sock.get(), &datagram, sizeof datagram, MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (n < 0 && errno == ECONNREFUSED)
            ::unlink(path.c_str()); // left behind by a process that ended
        // A full queue (EAGAIN) drops the message for that listener only.
    }
    ::closedir(d);
    return TRUE;
}

bool listenRegisteredMessages(const std::string& name,
                              std::function<void(UINT msg, WPARAM, LPARAM)> onMessage) {
    UINT msg = RegisterWindowMessageA(name.c_str());
    std::string dir = os::userRuntimeDir();
    if (msg == 0 || dir.empty() || !onMessage)
        return false;
    auto listener = std::make_unique<Listener>();
    listener->name = name;
    listener->msg = msg;
    listener->onMessage = std::move(onMessage);
    std::lock_guard lock(listenersLock);
    listener->path = dir + "/" + socketPrefix(msg) + std::to_string(::getpid()) + "-" +
                     std::to_string(listenerSerial++);
    sockaddr_un addr{};
    if (!fillAddress(addr, listener->path))
        return false;
    listener->socket.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!listener->socket.valid())
        return false;
    ::unlink(listener->path.c_str()); // a socket of an ended process with our pid
    int wake[2];
    if (::bind(listener->socket.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(listener->path.c_str());
        return false;
    }
    listener->wakeRead.reset(wake[0]);
    listener->wakeWrite.reset(wake[1]);
    Listener* raw = listener.get();
    listener->thread = std::thread([raw] { raw->run(); });
    listeners.push_back(std::move(listener));
    return true;
}

void stopListening(const std::string& name) {
    std::vector<std::unique_ptr<Listener>> ending;
    {
        std::lock_guard lock(listenersLock);
        for (auto it = listeners.begin(); it != listeners.end();) {
            if (name.empty() || (*it)->name == name) {
                ending.push_back(std::move(*it));
                it = listeners.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& listener : ending)
        listener->close();
}

void stopListening() {
    stopListening(std::string());
}

} // namespace user32::detail
