// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/resolver.h"

#include "winapi/codepage.h"
#include "winapi/deadline.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/platform.h"
#include "winapi/system_resolver.h"
#include "winapi/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sys/socket.h>

namespace netbios {
namespace {

using os::Clock;
constexpr std::chrono::seconds kCacheTtl{60};
constexpr std::size_t kMaxCache = 256;
// A dead DNS server must not hold a send for the resolver's own minutes.
constexpr std::chrono::seconds kHostResolverWait{2};

// A name nobody answered stays unanswered this long, so the sends queued
// behind one that failed share its look-up instead of each asking again.
constexpr std::chrono::seconds kUnansweredTtl{1};

struct CacheEntry {
    Resolution value;
    Clock::time_point expires;
};
std::mutex cacheMutex;
// Never destroyed: senders blocked in a query may still finish while the
// process ends.
auto& cache = *new std::map<std::array<std::uint8_t, 16>, CacheEntry>;

// One look-up of a name with given options; every caller that asks for the
// same while it runs waits for it and takes its answer.
struct Flight {
    bool done = false;
    std::optional<Resolution> result;
};
std::condition_variable flightLanded; // with cacheMutex
auto& flights = *new std::map<std::string, std::shared_ptr<Flight>>;
auto& unanswered = *new std::map<std::string, Clock::time_point>;
// Name servers that did not answer, until when they are passed over.
auto& silentServers = *new std::map<std::pair<Ipv4, std::uint16_t>, Clock::time_point>;

// What makes two look-ups the same: the name and where and how it is asked.
std::string flightKey(const Name& name, const ResolveOptions& o) {
    std::string key(name.raw.begin(), name.raw.end());
    auto add = [&key](std::uint32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(o.port);
    add(o.hostResolver);
    add(o.broadcast);
    add(static_cast<std::uint32_t>(o.tries));
    add(static_cast<std::uint32_t>(o.interval.count()));
    add(o.unicastTo ? *o.unicastTo : 0);
    for (Ipv4 b : o.broadcasts)
        add(b);
    for (Endpoint s : o.nameServers)
        add(s.address ^ (std::uint32_t{s.port} << 16));
    return key;
}

std::uint16_t nextId() {
    static std::atomic<std::uint16_t> id{static_cast<std::uint16_t>(std::random_device{}())};
    return id.fetch_add(1);
}

std::uint16_t portOf(const ResolveOptions& o) {
    return o.port ? o.port : platform::config().nameServicePort;
}

// Reads answers to `id` until `deadline`; calls take(packet) for each, which
// returns true when it has what it needs. With `from`, only what that
// endpoint sends counts (a unicast question is answered by whom it asked).
template <typename Take>
bool collect(int fd, std::uint16_t id, Clock::time_point deadline, Take take,
             std::optional<Endpoint> from = {}) {
    char buf[2048];
    while (Clock::now() < deadline) {
        if (!sock::waitReadable(fd, os::remaining(deadline) + std::chrono::milliseconds(1)))
            return false;
        sockaddr_in src{};
        socklen_t len = sizeof src;
        ssize_t n =
            recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &len);
        if (n <= 0 || (from && !(sock::fromSockaddr(src) == *from)))
            continue;
        auto p = parseNamePacket(std::string_view(buf, static_cast<std::size_t>(n)));
        if (p && p->response && p->id == id && take(*p))
            return true;
    }
    return false;
}

// One query step: `tries` rounds of sending to every target, each followed by
// `interval` of listening. A unique answer ends it at once; answers for a
// group are gathered until the round ends. A unicast step has one target,
// and only it may answer; its negative answer sets *deniedOut.
std::optional<Resolution> query(const Name& name, const std::vector<Endpoint>& targets,
                                bool broadcast, int tries, std::chrono::milliseconds interval,
                                bool* deniedOut = nullptr) {
    os::UniqueFd s(sock::udpSocket({kAnyAddress, 0}));
    if (!s.valid() || targets.empty())
        return std::nullopt;
    std::uint16_t id = nextId();
    std::string packet = buildNamePacket(makeQuery(id, name, broadcast));
    std::optional<Endpoint> from;
    if (!broadcast)
        from = targets.front();
    Resolution result;
    bool any = false;
    for (int t = 0; t < std::max(1, tries) && !any; ++t) {
        for (Endpoint to : targets)
            sock::sendTo(s.get(), packet, to);
        bool denied = false;
        collect(
            s.get(), id, Clock::now() + interval,
            [&](const NamePacket& p) {
                // Asked directly, a negative answer is final; on broadcast only
                // owners speak.
                if (!broadcast && p.rcode != 0)
                    return denied = true;
                if (p.rcode != 0 || p.answers.empty() || p.answers[0].type != kTypeNB ||
                    !p.answers[0].name.sameAs(name))
                    return false;
                for (const NameAddress& a : decodeAddresses(p.answers[0].rdata)) {
                    any = true;
                    result.group = result.group || (a.flags & kGroupFlag);
                    if (result.addresses.size() < kMaxGroupAddresses &&
                        std::find(result.addresses.begin(), result.addresses.end(), a.address) ==
                            result.addresses.end())
                        result.addresses.push_back(a.address);
                }
                return any && !result.group;
            },
            from);
        if (denied) {
            if (deniedOut)
                *deniedOut = true;
            break;
        }
    }
    if (!any)
        return std::nullopt;
    return result;
}

std::optional<Resolution> hostResolver(const Name& name) {
    std::string host = codepage::toUtf8(name.oem(), codepage::Page::Oem);
    if (host == "*")
        return std::nullopt;
    auto found = sysresolve::lookupName(host, kHostResolverWait);
    if (!found)
        return std::nullopt;
    return Resolution{std::move(found->addresses), false};
}

} // namespace

namespace {

bool silent(Endpoint server) {
    std::lock_guard lock(cacheMutex);
    auto it = silentServers.find({server.address, server.port});
    return it != silentServers.end() && it->second > Clock::now();
}

void markSilent(Endpoint server) {
    std::lock_guard lock(cacheMutex);
    if (silentServers.size() >= kMaxCache)
        silentServers.clear();
    silentServers[{server.address, server.port}] = Clock::now() + kSilentServer;
}

// An h-node asks its name servers first: the first that answers at all
// decides, positive or negative.
std::optional<Resolution> askServers(const Name& name, const ResolveOptions& o) {
    for (Endpoint server : o.nameServers) {
        if (silent(server))
            continue;
        bool denied = false;
        auto found = query(name, {server}, false, o.serverTries, o.serverInterval, &denied);
        if (found || denied)
            return found;
        markSilent(server);
    }
    return std::nullopt;
}

std::optional<Resolution> lookUp(const Name& name, const ResolveOptions& o) {
    auto found = askServers(name, o);
    if (!found && o.broadcast) {
        std::vector<Endpoint> targets;
        for (Ipv4 b : o.broadcasts.empty() ? interfaceBroadcasts() : o.broadcasts)
            targets.push_back({b, portOf(o)});
        found = query(name, targets, true, o.tries, o.interval);
    }
    if (!found && o.unicastTo)
        found = query(name, {{*o.unicastTo, portOf(o)}}, false, o.tries, o.interval);
    if (!found && o.hostResolver)
        found = hostResolver(name);
    return found;
}

} // namespace

std::optional<Resolution> resolveName(const Name& name, const ResolveOptions& o) {
    if (!o.useCache)
        return lookUp(name, o);
    const std::string key = flightKey(name, o);
    std::shared_ptr<Flight> flight;
    {
        std::unique_lock lock(cacheMutex);
        const auto now = Clock::now();
        if (auto it = cache.find(name.raw); it != cache.end() && it->second.expires > now)
            return it->second.value;
        if (auto it = unanswered.find(key); it != unanswered.end() && it->second > now)
            return std::nullopt;
        if (auto it = flights.find(key); it != flights.end()) {
            // Bounded: the look-up in flight ends within its own waits.
            std::shared_ptr<Flight> shared = it->second;
            flightLanded.wait(lock, [&] { return shared->done; });
            return shared->result;
        }
        flight = std::make_shared<Flight>();
        flights[key] = flight;
    }
    auto found = lookUp(name, o);
    {
        std::lock_guard lock(cacheMutex);
        flight->result = found;
        flight->done = true;
        flights.erase(key);
        if (found) {
            if (cache.size() >= kMaxCache)
                cache.clear();
            cache[name.raw] = {*found, Clock::now() + kCacheTtl};
        } else {
            if (unanswered.size() >= kMaxCache)
                unanswered.clear();
            unanswered[key] = Clock::now() + kUnansweredTtl;
        }
    }
    flightLanded.notify_all();
    return found;
}

std::optional<std::vector<NodeStatusEntry>> queryNodeStatus(Ipv4 address, const ResolveOptions& o) {
    os::UniqueFd s(sock::udpSocket({kAnyAddress, 0}));
    if (!s.valid())
        return std::nullopt;
    std::uint16_t id = nextId();
    std::string packet = buildNamePacket(makeNodeStatusQuery(id));
    std::optional<std::vector<NodeStatusEntry>> result;
    for (int t = 0; t < std::max(1, o.tries) && !result; ++t) {
        sock::sendTo(s.get(), packet, {address, portOf(o)});
        collect(s.get(), id, Clock::now() + o.interval, [&](const NamePacket& p) {
            if (p.answers.empty() || p.answers[0].type != kTypeNBSTAT)
                return false;
            result = decodeNodeStatus(p.answers[0].rdata);
            return result.has_value();
        });
    }
    return result;
}

void clearResolverCache() {
    std::lock_guard lock(cacheMutex);
    cache.clear();
    unanswered.clear();
    silentServers.clear();
}

} // namespace netbios
