// SPDX-License-Identifier: GPL-3.0-or-later
// The NetBIOS node of this process: our names on the name service (UDP 137),
// the datagram service with its mailslots (UDP 138) and the session service
// for SMB messages (TCP 139), plus the sends the Windows calls need.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/datagram.h"
#include "winapi/netbios/name.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/smb/message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netbios {

struct NodeConfig {
    std::string computerName; // ANSI, as GetComputerNameA gives it
    std::string workgroup;    // ANSI
    std::uint16_t namePort = 137;
    std::uint16_t datagramPort = 138;
    std::uint16_t sessionPort = 139;
    Ipv4 bindAddress = kAnyAddress;
    // The bind helper for ports this process may not bind; empty: the one
    // beside the executable or in libexec.
    std::string bindHelper;
    std::vector<Ipv4> broadcasts; // empty = interfaceBroadcasts()
    bool announce = true;         // register our names by broadcast at start
    bool hostResolver = true;     // names nobody answers for: ask getaddrinfo too
    bool serve = true;            // false: a sender only, binds and announces nothing
    // Sessions at once, waiting ones included. A full service ends the
    // newest session of the peer holding the most to let another peer in,
    // or refuses the newcomer when it is that peer.
    std::size_t maxSessions = 64;
    // Sessions of one address served at once; more wait their turn for
    // sessionTurnWait, then are refused.
    std::size_t maxSessionsPerPeer = 4;
    std::chrono::milliseconds sessionTurnWait{2000};
    // A session has this long to deliver each message, from its start or
    // from its last message; keep-alives and other frames do not extend it.
    std::chrono::milliseconds messageDeadline{60000};
    std::size_t maxSessionFrame = 65536;
    // Name servers in the order they are asked (an h-node); empty: a b-node.
    std::vector<Endpoint> winsServers;
    // The shortest registration a server may grant before we refresh at half
    // of it (servers that grant seconds are held to this).
    std::chrono::seconds winsMinTtl{60};

    // From platform::config(): names and the WISPEL_NBT_*_PORT ports; and
    // WISPEL_NBT_BROADCAST (comma-separated addresses), WISPEL_NBT_BIND (one
    // address), WISPEL_NBT_HOST_RESOLVER=0 (no getaddrinfo fallback), and
    // the WINS servers of the platform settings.
    static NodeConfig fromPlatform();
};

// A mailslot write that arrived for one of our names.
struct MailslotMessage {
    std::string mailslot; // as sent, e.g. "\MAILSLOT\MESSNGR"
    Name source;
    Name destination;
    Ipv4 sourceIp = 0;
    std::string data;
};

enum class WriteStatus {
    Ok,
    BadTarget,    // empty or malformed target, or a name longer than 15 bytes
    NameNotFound, // a computer name nobody answers for
    TooLong,      // more than one datagram can carry
    NetworkError, // no socket, or the send failed
};

// What a name is on the network, as a name query of NAME<00> answers.
enum class NameKind {
    Unknown, // nobody answered
    Unique,  // a computer (also a dotted IPv4 address)
    Group,   // a workgroup or domain (also "*", our workgroup)
};

// One SMB session that came in: who called whom.
struct SessionInfo {
    Endpoint peer;
    Name called;
    Name calling;
    // The handler calls this (on the session's thread) when a message has
    // arrived in full: the session's deadline starts again.
    std::function<void()> delivered;
};
// Answers one SMB frame of a session; nothing closes the session.
using SessionHandler = std::function<std::optional<std::string>(std::string_view frame)>;
// Makes the handler of a new session; an empty handler refuses it.
using SessionFactory = std::function<SessionHandler(const SessionInfo&)>;

class Node {
public:
    // What the UDP services ask of the system for their receive queues: room
    // for a burst of ten thousand datagrams of a few hundred bytes (the
    // kernel charges about 2 KiB each). What still overflows is counted and
    // reported once (see overflow.h).
    static constexpr int kReceiveBufferBytes = 32 << 20;

    explicit Node(NodeConfig config);
    ~Node(); // stops
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Binds every service it can and starts one thread per socket. A port that
    // cannot be bound is reported once on stderr with what to do; the other
    // services and all sending keep working. Again after stop() is allowed.
    void start();
    // Wakes every thread, joins them and closes the sockets; bounded by any
    // handler that is running.
    void stop();
    bool running() const;
    bool nameServiceBound() const;
    bool datagramServiceBound() const;
    bool sessionServiceBound() const;
    const NodeConfig& config() const { return config_; }

    // The names we answer for: computer <00>, <03> unique; workgroup <00> group.
    std::vector<NodeStatusEntry> ownNames() const;
    // Datagrams to these are ours: computer <00>/<03>, workgroup <00>/<03>, "*".
    bool acceptsDatagramTo(const Name& destination) const;
    // Sessions to these are ours: computer and workgroup with <00>/<03>/<20>,
    // *SMBSERVER<20> and a dotted address with <20>.
    bool acceptsSessionTo(const Name& called) const;

    // Mailslot name compared without regard to case, e.g. "\MAILSLOT\MESSNGR".
    // The handler runs on the datagram thread. Returns an id for removal.
    int addMailslotHandler(std::string_view mailslot,
                           std::function<void(const MailslotMessage&)> handler);
    // After it returns the handler is not running and is never called again.
    void removeMailslotHandler(int id);

    // SMB messages of incoming sessions: each complete message once. Without a
    // handler sessions are refused (0x80 not listening on called name).
    void setMessageHandler(smb::MessageSession::Handler handler);
    // The general form: a handler per session (replaces the message handler).
    // Sessions already open keep the handler they got until they end; stop()
    // ends them all.
    void setSessionFactory(SessionFactory factory);

    // \\target\mailslot\<name> write, one datagram from OURNAME<00>. target
    // (ANSI) and where it goes:
    // - a computer name: unique to NAME<03> at the address its name answers;
    // - a group name (NAME<00> answers as a group): group to NAME<00> by
    //   broadcast, the name every member holds;
    // - "*": our workgroup, as a group, without a query;
    // - a dotted IPv4 address: unique to the <03> (else <00>) name its node
    //   status shows, or without an answer a broadcast-type datagram to "*".
    WriteStatus writeMailslot(std::string_view target, std::string_view mailslot,
                              std::string_view data);

    // target: ANSI, as for writeMailslot; asked by NetBIOS only, never the
    // host resolver.
    NameKind nameKind(std::string_view target);

    // net send: the SMB message `text` (OEM) to recipient (ANSI computer name
    // or dotted IPv4), from `from` (OEM; empty = our computer name).
    smb::SendStatus sendMessage(std::string_view recipient, std::string_view from,
                                std::string_view text);

    // What the service threads do with what their sockets receive. Tests and
    // fuzzers feed a node here too, one started with serve = false (no
    // sockets) or on loopback ports; answers go out on the node's sockets.
    // A name service packet from `from`: queries answered, our names defended.
    void receiveNamePacket(std::string_view packet, Endpoint from);
    // A datagram service packet: fragments joined, whole mailslot writes
    // handed to their handlers (on the calling thread).
    void receiveDatagram(std::string_view packet, Endpoint from);
    // One accepted session on the connected stream socket fd, served until
    // it ends; the caller closes fd.
    void serveSession(int fd, Endpoint peer);

    // The process' node, configured from the platform settings (or from
    // configureProcess) and started on the first call.
    static Node& process();
    // Sets the process node's configuration; false (and nothing changes) once
    // the node exists.
    static bool configureProcess(NodeConfig config);

private:
    struct Impl;
    NodeConfig config_;
    std::unique_ptr<Impl> impl_;
};

} // namespace netbios
