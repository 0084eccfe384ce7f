// SPDX-License-Identifier: GPL-3.0-or-later
// Name service packets through the node's own handler, as its socket thread
// hands them over: queries, node status requests, registrations of our name
// (defended) and defences of it (a conflict). The node runs on loopback ports
// and answers the target's socket; every answer it sends must parse.
#include "fuzz_node.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/socket_util.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <sys/socket.h>

namespace {

struct World {
    netbios::Node node{[] {
        netbios::NodeConfig c = fuzznode::loopbackConfig();
        c.namePort = c.datagramPort = c.sessionPort = 0;
        c.announce = false;
        return c;
    }()};
    int peer = netbios::sock::udpSocket({netbios::kLoopback, 0});
    netbios::Endpoint from;
    World() {
        node.start();
        if (peer < 0 || !node.nameServiceBound())
            std::abort();
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
        from = netbios::sock::fromSockaddr(a);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World w;
    w.node.receiveNamePacket(std::string_view(reinterpret_cast<const char*>(data), size), w.from);
    char buf[2048];
    ssize_t n;
    while ((n = recv(w.peer, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        auto answer = netbios::parseNamePacket(std::string_view(buf, std::size_t(n)));
        if (!answer || !answer->response)
            std::abort();
    }
    return 0;
}
