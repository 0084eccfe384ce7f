// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP 139 byte stream through the node's own session service: the input is
// what the caller sends on a connected socket, served by the node as after
// accept (session request, keep-alives, SMB message frames answered by its
// message session). Messages come out no longer than their limit, what the
// node sends back must be whole session packets, and it must end the session
// when the caller's stream ends.
#include "fuzz_node.h"
#include "winapi/netbios/session.h"

#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct World : fuzznode::FedNode {
    World() {
        node.setMessageHandler([](const smb::ReceivedMessage& m) {
            if (m.text.size() > smb::kMaxMessageText)
                std::abort(); // a message is cut at the limit, however many blocks came
            return !m.text.empty();
        });
    }
};

// The caller's side: writes the stream, then reads until the node closes.
std::string call(int fd, std::string_view stream) {
    std::string replies;
    bool writing = true;
    for (;;) {
        if (writing && stream.empty()) {
            shutdown(fd, SHUT_WR);
            writing = false;
        }
        pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 20000) <= 0)
            std::abort(); // the node neither reads nor ends the session
        if (p.revents & POLLIN) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                return replies;
            replies.append(buf, std::size_t(n));
        }
        if (writing && (p.revents & POLLOUT)) {
            ssize_t n = send(fd, stream.data(), stream.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                writing = false; // the node hung up before the end
                shutdown(fd, SHUT_WR);
            } else {
                stream.remove_prefix(std::size_t(n));
            }
        } else if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN)) {
            return replies;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World w;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    std::string replies;
    std::thread caller([&] {
        replies = call(fds[0], std::string_view(reinterpret_cast<const char*>(data), size));
    });
    w.node.serveSession(fds[1], {0x0A4D000B, 40000});
    close(fds[1]);
    caller.join();
    close(fds[0]);
    std::string_view rest(replies);
    while (!rest.empty()) {
        auto h = rest.size() >= 4 ? netbios::parseSessionHeader(rest.substr(0, 4)) : std::nullopt;
        if (!h || h->length > rest.size() - 4)
            std::abort();
        rest.remove_prefix(4 + h->length);
    }
    return 0;
}
