// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/wsock32.h"

#include "winapi/codepage.h"
#include "winapi/deadline.h"
#include "winapi/kernel32.h"
#include "winapi/netbios/name.h"
#include "winapi/netbios/resolver.h"
#include "winapi/node/node.h"
#include "winapi/system_resolver.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wsock32 {
namespace {

using os::Clock;
using std::chrono::milliseconds;

// The low byte is the major version and the high byte the minor, so this stands for 2.2.
constexpr WORD kHighestVersion = 0x0202;
// A look-up that cannot succeed gives up after this long in all.
constexpr milliseconds kLookupBudget{1900};
// NetBIOS broadcast: three rounds of 250 ms, as a B node asks.
constexpr int kNetbiosTries = 3;
constexpr milliseconds kNetbiosInterval{250};
constexpr std::size_t kNetbiosNameMax = 15;

// Successful WSAStartup calls that WSACleanup has not yet matched. The two host look-ups refuse to
// run while it is zero; inet_addr does not consult it.
std::atomic<int> startups{0};

// What one thread's last answer points into, as Windows keeps it per thread.
struct HostStorage {
    std::string name;
    std::vector<std::array<char, 4>> addresses;
    // These point into the elements of addresses, so they hold only until that vector changes;
    // fill rebuilds both together.
    std::vector<char*> addressPointers;
    char* noAliases[1] = {nullptr};
    hostent entry{};
};

// Turns a result into the C structure callers expect. The storage is one object per thread, shared
// by gethostbyname and gethostbyaddr, so a later answer from either overwrites the earlier one on
// that thread, and callers must copy what they want to keep.
hostent* fill(const std::string& ansiName, const std::vector<netbios::Ipv4>& addresses) {
    thread_local HostStorage s;
    s.name = ansiName;
    s.addresses.clear();
    for (netbios::Ipv4 a : addresses)
        s.addresses.push_back({static_cast<char>(a >> 24), static_cast<char>(a >> 16),
                               static_cast<char>(a >> 8), static_cast<char>(a)});
    s.addressPointers.clear();
    // A second loop, because push_back in the first may move the arrays while it grows the vector
    // and leave pointers taken earlier dangling.
    for (auto& a : s.addresses)
        s.addressPointers.push_back(a.data());
    s.addressPointers.push_back(nullptr);
    s.entry.h_name = s.name.data();
    s.entry.h_aliases = s.noAliases;
    s.entry.h_addrtype = kAfInet;
    s.entry.h_length = 4;
    s.entry.h_addr_list = s.addressPointers.data();
    return &s.entry;
}

// Where our node's queries go (the lab and the tests move them); the system
// resolver is asked separately, within the budget.
netbios::ResolveOptions netbiosOptions() {
    netbios::NodeConfig node = netbios::NodeConfig::fromPlatform();
    netbios::ResolveOptions o;
    o.broadcasts = node.broadcasts;
    o.port = node.namePort;
    o.tries = kNetbiosTries;
    o.interval = kNetbiosInterval;
    o.hostResolver = false;
    o.nameServers = node.winsServers;
    return o;
}

bool systemResolverAllowed() {
    return netbios::NodeConfig::fromPlatform().hostResolver;
}

// Its broadcast tries are spread over at most `budget`.
std::optional<std::vector<netbios::Ipv4>> netbiosLookup(const std::string& ansi,
                                                        milliseconds budget) {
    // An empty name, one longer than 15 bytes or the bare asterisk is turned away before any query
    // goes out.
    if (ansi.empty() || ansi.size() > kNetbiosNameMax || ansi == "*")
        return std::nullopt;
    netbios::ResolveOptions o = netbiosOptions();
    // The name servers may take half of it, the broadcasts the rest.
    if (!o.nameServers.empty()) {
        o.serverTries = 2;
        // With 1900 ms left and two tries, one server wait is at most 1900 / 2 / 2 = 475 ms. If it
        // takes all of that, 950 ms remain, and three broadcasts of 250 ms still fit.
        o.serverInterval = std::min(o.serverInterval, budget / 2 / o.serverTries);
        budget -= o.serverTries * o.serverInterval;
    }
    o.interval = std::min(o.interval, budget / o.tries);
    // The division is in whole milliseconds, so a budget under 3 ms gives an interval of zero and
    // the look-up is skipped.
    if (o.interval.count() <= 0)
        return std::nullopt;
    auto r = netbios::resolveName(netbios::Name::fromAnsi(ansi, netbios::kWorkstation), o);
    // A group name does not identify one computer, so it counts as not found, as does an answer
    // without addresses.
    if (!r || r->group || r->addresses.empty())
        return std::nullopt;
    return r->addresses;
}

bool started() {
    if (startups.load() > 0)
        return true;
    SetLastError(WSANOTINITIALISED);
    return false;
}

} // namespace

// Reports errors through its return value and leaves the last error alone, unlike WSACleanup and
// the look-ups, which set it.
int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (!data)
        return WSAEFAULT;
    BYTE major = versionRequested & 0xFF;
    BYTE minor = versionRequested >> 8;
    if (major == 0)
        return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    // A version above 2.2 is no error: a request for 3.0 (0x0003) gets 0x0202 back, while 2 for
    // 2.0 comes back unchanged. The caller has to look at wVersion to learn what it got.
    bool aboveHighest = major > 2 || (major == 2 && minor > 2);
    data->wVersion = aboveHighest ? kHighestVersion : versionRequested;
    data->wHighVersion = kHighestVersion;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    startups.fetch_add(1);
    return 0;
}

int WSACleanup() {
    int n = startups.load();
    // A failed exchange reloads n, so the test against zero is repeated with the fresh count.
    // Concurrent calls therefore cannot push the counter below zero.
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) {
        SetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

hostent* gethostbyname(LPCSTR name) {
    if (!started())
        return nullptr;
    if (!name) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    std::string ansi(name);
    if (auto ip = netbios::parseIpv4(ansi))
        return fill(ansi, {*ip});
    // One deadline covers all the steps below, each getting what the earlier ones left, so trying
    // several sources does not add up their time limits.
    auto deadline = Clock::now() + kLookupBudget;
    std::string utf8 = codepage::toUtf8(ansi, codepage::Page::Ansi);
    bool shortName = ansi.size() <= kNetbiosNameMax && ansi.find('.') == std::string::npos;
    if (shortName) {
        if (auto found = netbiosLookup(ansi, os::remaining(deadline)))
            return fill(ansi, *found);
    }
    if (systemResolverAllowed()) {
        // Here h_name becomes the canonical name the resolver reports, converted to ANSI; a
        // NetBIOS hit or a dotted address returns the caller's own text instead.
        if (auto found = sysresolve::lookupName(utf8, os::remaining(deadline)))
            return fill(codepage::fromUtf8(found->canonicalName, codepage::Page::Ansi),
                        found->addresses);
    }
    // Only what the system resolver left of the budget.
    if (!shortName) {
        if (auto found = netbiosLookup(ansi, os::remaining(deadline)))
            return fill(ansi, *found);
    }
    SetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
}

hostent* gethostbyaddr(LPCSTR addr, int len, int type) {
    if (!started())
        return nullptr;
    // A length above 4 is accepted, but just the first four bytes are read.
    if (!addr || len < 4 || type != kAfInet) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    // Read as unsigned, since a plain char of 0x80 or more could be negative and its sign bits
    // would spoil the octets above it.
    auto b = reinterpret_cast<const unsigned char*>(addr);
    netbios::Ipv4 ip = netbios::Ipv4(b[0]) << 24 | netbios::Ipv4(b[1]) << 16 |
                       netbios::Ipv4(b[2]) << 8 | netbios::Ipv4(b[3]);
    auto deadline = Clock::now() + kLookupBudget;
    // The reverse look-up gets what the node status needs left over.
    milliseconds systemWait = kLookupBudget - kNetbiosTries * kNetbiosInterval;
    // The wait is 1900 - 3 * 250 = 1150 ms, which keeps 750 ms for the three node status tries.
    if (systemResolverAllowed()) {
        if (auto name = sysresolve::lookupAddress(ip, systemWait))
            return fill(codepage::fromUtf8(*name, codepage::Page::Ansi), {ip});
    }
    netbios::ResolveOptions o = netbiosOptions();
    o.tries = kNetbiosTries;
    o.interval = std::min(kNetbiosInterval, os::remaining(deadline) / kNetbiosTries);
    if (o.interval.count() > 0) {
        if (auto names = netbios::queryNodeStatus(ip, o)) {
            for (const netbios::NodeStatusEntry& e : *names) {
                // The entries can also hold group names and other suffixes; the first unique
                // workstation name is taken as the computer's name.
                if (e.name.suffix() == netbios::kWorkstation && !(e.flags & netbios::kGroupFlag))
                    return fill(codepage::oemToAnsi(e.name.oem()), {ip});
            }
        }
    }
    SetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
}

u_long inet_addr(LPCSTR cp) {
    if (!cp)
        return kInaddrNone;
    // Up to four parts, each decimal, octal (leading 0) or hex (0x); the last
    // part fills the bytes the others left.
    std::uint32_t parts[4];
    int count = 0;
    const char* p = cp;
    while (*p == ' ')
        ++p;
    for (;;) {
        if (count == 4)
            return kInaddrNone;
        int base = 10;
        // The leading zero is consumed here. "0x10" is then read as 16 and "010" as 8, while "08"
        // fails because 8 is no octal digit.
        if (*p == '0') {
            base = 8;
            ++p;
            if (*p == 'x' || *p == 'X') {
                base = 16;
                ++p;
            }
        } else if (!(*p >= '1' && *p <= '9')) {
            return kInaddrNone;
        }
        std::uint64_t v = 0;
        bool digits = base == 8; // a lone "0" is a number
        for (;; ++p) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (base == 16 && *p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (base == 16 && *p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            if (d >= base)
                return kInaddrNone;
            // Checked after each digit, so v is at most 0xFFFFFFFF before the multiplication, and
            // the 64-bit value cannot overflow.
            v = v * base + d;
            if (v > 0xFFFFFFFFu)
                return kInaddrNone;
            digits = true;
        }
        // Reached without digits by a bare "0x".
        if (!digits)
            return kInaddrNone;
        parts[count++] = static_cast<std::uint32_t>(v);
        if (*p != '.')
            break;
        ++p;
    }
    if (*p != '\0' && *p != ' ')
        return kInaddrNone;
    std::uint32_t host = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF)
            return kInaddrNone;
        host |= parts[i] << (24 - 8 * i);
    }
    std::uint32_t last = parts[count - 1];
    // For "10.1.2" count is 3, so the last part may reach 0xFFFFFFFF >> 16 = 0xFFFF, and the
    // result is 10.1.0.2. A single part needs no check, being within 32 bits already.
    if (count > 1 && last > (0xFFFFFFFFu >> (8 * (count - 1))))
        return kInaddrNone;
    host |= last;
    // Network order: the first octet in the lowest byte of memory.
    unsigned char bytes[4] = {
        static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
        static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
    u_long out;
    std::memcpy(&out, bytes, 4);
    return out;
}

} // namespace wsock32
