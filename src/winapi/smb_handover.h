// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over of the messages Samba's smbd receives: its message command
// (wispel-smbmsg) passes each one to the running program's Messenger service
// over a local stream socket in the abstract namespace of the network
// namespace, so a message reaches the program of that computer only. Each
// user's program listens on a name of its own ("wispel-smbmsg-<uid>"); since
// any user may bind any abstract name, the sender checks that the listener
// runs as the user the name is for before it sends a byte.
//
// Request, UTF-8: "WISPEL-SMBMSG 1\n", "from: NAME\n", "to: NAME\n",
// "length: N\n", "\n", then N bytes of text (line breaks as LF or CR LF).
// Answer: "OK\n" or "ERROR <why>\n".
#pragma once

#include "winapi/unique_fd.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace handover {

constexpr std::string_view kSocketPrefix = "wispel-smbmsg";
constexpr std::size_t kMaxName = 64;   // bytes of UTF-8
constexpr std::size_t kMaxText = 8192; // bytes of UTF-8
constexpr std::size_t kMaxRequest = kMaxText + 3 * kMaxName + 64;

struct Message {
    std::string from, to, text; // UTF-8
};

// Why the message may not be handed over; empty when it may.
std::string refusal(const Message& message);

std::string encodeRequest(const Message& message);
// The message of a complete request; nothing, with why set, when the bytes
// are no well-formed request (too long, cut short, malformed, refused).
std::optional<Message> decodeRequest(std::string_view bytes, std::string& why);

// The `guest account` of an smb.conf text ([global] section); "nobody" when
// it names none. smbd runs its message command as this account.
std::string guestAccountFromSmbConf(const std::string& text);

// The hand-over socket's abstract name for the program of `user`.
std::string socketName(uid_t user, std::string_view prefix = kSocketPrefix);

// Listens for the message command. Peers are let in only when their user
// is one of `users`; each gets at most a few seconds for its request. Peers
// are served side by side, a bounded number at a time, so that a silent one
// holds nobody else up.
class Server {
public:
    // deliver: runs on the server's thread; false refuses the message.
    using Deliver = std::function<bool(const Message&)>;
    // users: asked once, on the server's thread before it lets the first peer
    // in, so that a slow look-up of accounts does not hold the caller.
    using Users = std::function<std::set<uid_t>()>;
    Server(std::set<uid_t> users, Deliver deliver);
    Server(Users users, Deliver deliver);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False, with why set, when the socket cannot be made (another program
    // holds it). The name is socketName(getuid(), prefix); tests give a
    // prefix of their own.
    bool start(std::string& why, std::string_view prefix = kSocketPrefix);
    void stop();

private:
    struct Peer;
    void run();
    // False when out of descriptors.
    bool acceptPeers(std::vector<Peer>& peers);
    void finish(Peer& peer, bool whole);

    Users usersOf_;
    std::set<uid_t> users_; // the server's thread only
    Deliver deliver_;
    os::UniqueFd listenFd_;
    os::UniqueFd wakeFd_; // stop() writes it to end the thread
    std::thread thread_;
};

// The accounts whose peers the program's server lets in: its own user and
// the guest account of the platform's smb.conf, when that account exists.
std::set<uid_t> allowedUsers();

// Hands the message to the program of `user`, or, when none is given, of the
// one user whose program listens; the error, or empty when the program took
// the message. Refused without sending when the listener runs as another
// user than its name says, or, with no user given, when the programs of
// several users listen. The whole exchange ends within kSendWait.
constexpr std::chrono::seconds kSendWait{5};
std::string send(const Message& message, std::optional<uid_t> user = std::nullopt,
                 std::string_view prefix = kSocketPrefix);

} // namespace handover
