// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/system_resolver.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace sysresolve {
namespace {

// Look-ups still running after their caller gave up; past this many a new
// look-up fails at once instead of piling up threads on a dead DNS server.
constexpr int kMaxPending = 8;
// Counts running look-up threads, including those whose caller still waits.
std::atomic<int> pending{0};

// Owned jointly by the caller and the thread, so it outlives whichever leaves first. The mutex
// guards finished and result; finished is separate because an empty result is also a valid end.
template <typename T> struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<T> result;
};

// The system look-ups take no time limit, so work runs on a detached thread and only the wait for
// it is bounded. After a timeout the thread runs on, so work must own all it uses.
template <typename T, typename Work>
std::optional<T> runBounded(std::chrono::milliseconds wait, Work work) {
    if (wait.count() <= 0)
        return std::nullopt;
    // fetch_add gives the count before the increment: with 7 running the eighth gets in, with 8
    // the newcomer takes its increment back and fails.
    if (pending.fetch_add(1) >= kMaxPending) {
        pending.fetch_sub(1);
        return std::nullopt;
    }
    auto shared = std::make_shared<Shared<T>>();
    try {
        std::thread([shared, work] {
            std::optional<T> r = work();
            // Locked only after work has returned; otherwise the caller could not time out while
            // the look-up runs.
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(r);
            shared->finished = true;
            shared->done.notify_all();
            pending.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        pending.fetch_sub(1);
        return std::nullopt;
    }
    std::unique_lock lock(shared->mutex);
    // The predicate covers a result stored before the wait began, as well as spurious wake-ups.
    if (!shared->done.wait_for(lock, wait, [&] { return shared->finished; }))
        return std::nullopt;
    return std::move(shared->result);
}

} // namespace

std::optional<HostAddresses> lookupName(const std::string& name, std::chrono::milliseconds wait) {
    if (name.empty())
        return std::nullopt;
    // The name is captured by value because the caller's string may be gone before the thread
    // ends.
    return runBounded<HostAddresses>(wait, [name]() -> std::optional<HostAddresses> {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* list = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0)
            return std::nullopt;
        HostAddresses r;
        // getaddrinfo sets the canonical name in the first entry only.
        if (list && list->ai_canonname)
            r.canonicalName = list->ai_canonname;
        for (addrinfo* a = list; a; a = a->ai_next) {
            if (a->ai_family != AF_INET)
                continue;
            netbios::Ipv4 ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            bool seen = false;
            for (netbios::Ipv4 x : r.addresses)
                seen = seen || x == ip;
            if (!seen)
                r.addresses.push_back(ip);
        }
        freeaddrinfo(list);
        if (r.addresses.empty())
            return std::nullopt;
        if (r.canonicalName.empty())
            r.canonicalName = name;
        return r;
    });
}

std::optional<std::string> lookupAddress(netbios::Ipv4 address, std::chrono::milliseconds wait) {
    return runBounded<std::string>(wait, [address]() -> std::optional<std::string> {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(address);
        char host[NI_MAXHOST];
        // NI_NAMEREQD makes an address without a name fail instead of coming back as numeric text.
        if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                        NI_NAMEREQD) != 0)
            return std::nullopt;
        return std::string(host);
    });
}

} // namespace sysresolve
