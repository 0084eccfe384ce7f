// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/address.h"

#include "winapi/unique_fd.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace netbios {

std::optional<Ipv4> parseIpv4(std::string_view text) {
    Ipv4 value = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        std::size_t start = at;
        unsigned n = 0;
        // Three digits at most keep n below 1000, so it cannot overflow; a fourth digit is left
        // over and fails the dot or end check. Leading zeros are plain decimal: "010" is 10.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
            n = n * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || n > 255)
            return std::nullopt;
        value = value << 8 | n;
    }
    if (at != text.size())
        return std::nullopt;
    return value;
}

std::string formatIpv4(Ipv4 a) {
    return std::to_string(a >> 24) + '.' + std::to_string(a >> 16 & 0xFF) + '.' +
           std::to_string(a >> 8 & 0xFF) + '.' + std::to_string(a & 0xFF);
}

std::vector<Ipv4> interfaceBroadcasts() {
    std::vector<Ipv4> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface without an address has a null ifa_addr, so that test must come before
            // the family is read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            // IFF_BROADCAST has to be tested as well as the pointer, because on Linux the same
            // field holds the peer address of a point-to-point link.
            if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK) ||
                !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
                continue;
            Ipv4 b = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
            // Two interfaces on one subnet share a broadcast address, which is listed once so that
            // a sender going through the list does not repeat itself.
            if (b != 0 && std::find(out.begin(), out.end(), b) == out.end())
                out.push_back(b);
        }
        freeifaddrs(list);
    }
    if (out.empty())
        out.push_back(kLoopback);
    return out;
}

Ipv4 localAddressFor(Ipv4 destination) {
    Ipv4 result = 0;
    if (os::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); fd.valid()) {
        int on = 1;
        // Without this option Linux refuses to connect to a broadcast destination, and the answer
        // would come from the interface list instead of the route.
        setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        to.sin_addr.s_addr = htonl(destination);
        // connect() on UDP sends nothing; it only picks the route and source.
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            sockaddr_in me{};
            socklen_t len = sizeof me;
            if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&me), &len) == 0)
                result = ntohl(me.sin_addr.s_addr);
        }
    }
    if (result != 0)
        return result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i && result == 0; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
                !(i->ifa_flags & IFF_LOOPBACK))
                result = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        freeifaddrs(list);
    }
    return result != 0 ? result : kLoopback;
}

} // namespace netbios
