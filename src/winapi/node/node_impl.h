// SPDX-License-Identifier: GPL-3.0-or-later
// The node's state, shared by its services: node.cpp (start, stop, sends),
// node_names.cpp, node_datagrams.cpp and node_sessions.cpp.
#pragma once

#include "winapi/netbios/resolver.h"
#include "winapi/netbios/wins.h"
#include "winapi/node/node.h"
#include "winapi/unique_fd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

namespace netbios {

inline constexpr std::uint32_t kNameTtl = 300000; // as Windows registers B-node names

std::uint16_t nextDatagramId();

struct Node::Impl {
    explicit Impl(Node& node);
    std::map<std::uint8_t, Name> computerNames, groupNames;
    Node& owner;
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    os::UniqueFd nameFd, dgramFd, listenFd;
    // Written once by stop() and never read, so it wakes every service
    // thread at once: they block on their socket and this, never polling.
    os::UniqueFd wakeFd;
    // Blocks until fd is readable (true), the node stops or the timeout
    // passes (false); without a timeout, until one of the first two.
    bool waitReadable(int fd, std::optional<std::chrono::milliseconds> timeout = {}) const;
    // Senders on other threads use the datagram socket; stop() closes it
    // only when none does, so no send meets a closed or reused number.
    std::shared_mutex socketsMutex;
    std::vector<std::thread> threads;

    std::mutex handlersMutex;
    std::recursive_mutex dispatchMutex;
    int nextHandlerId = 1;
    std::map<int, std::pair<std::string, std::function<void(const MailslotMessage&)>>> mailslots;
    SessionFactory sessions;
    bool conflictTold = false;

    std::mutex sessionsMutex;
    std::condition_variable sessionTurn; // a served session ended, one was ended, or the stop
    struct Session {
        os::UniqueFd fd;
        std::thread thread;
        Ipv4 peer = 0;
        std::uint64_t order = 0; // newer sessions have higher numbers
        // Guarded by sessionsMutex.
        bool serving = false;
        bool ended = false; // made room for another peer
        std::atomic<bool> done{false};
    };
    std::list<Session> active;
    std::uint64_t sessionsAccepted = 0;

    // --- helpers ---
    const NodeConfig& cfg() const { return owner.config_; }
    Name computer(std::uint8_t s) const { return computerNames.at(s); }
    Name group(std::uint8_t s) const { return groupNames.at(s); }
    std::vector<Ipv4> broadcasts() const;
    Ipv4 ourAddressFor(Ipv4 peer) const;
    ResolveOptions resolveOptions() const;
    // The unique name of the computer at `ip` with the first of `suffixes`
    // it holds, from its node status; nothing without an answer.
    std::optional<Name> uniqueNameAt(Ipv4 ip, std::initializer_list<std::uint8_t> suffixes) const;
    // Sockets bound to our address; -1 with errno on failure.
    int bindUdp(std::uint16_t port);
    int bindTcp(std::uint16_t port);
    // The receive queue a burst needs, on any UDP socket of the services.
    static void tuneUdp(int fd);
    // The three services' sockets, through the bind helper for the ports
    // this process may not bind; each failure is told once.
    void bindServices();

    // --- name service ---
    // Registration at start, release at stop (so that peers forget us).
    void announce(int fd, NameOpcode op);
    bool ownUnique(const Name& n) const;
    void defend(const NamePacket& p, Endpoint from);
    void noteConflict(const NamePacket& p, Endpoint from);
    void answerName(std::string_view bytes, Endpoint from);
    void nameLoop();

    // --- datagram service ---
    // The datagram thread and callers of receiveDatagram share the fragments.
    std::mutex fragmentsMutex;
    Reassembler fragments;
    void receiveDatagram(std::string_view bytes, Endpoint from);
    void deliver(const Datagram& d, Endpoint from);
    void datagramLoop();

    // --- session service ---
    void refuse(int fd, std::uint8_t code);
    void serveSession(int fd, Endpoint peer);
    // Called with sessionsMutex held: sessions of the peer being served.
    std::size_t servedSessionsOf(Ipv4 peer) const;
    // Room for a new session of `peer` in a full service: ends the newest
    // session of the peer holding the most, unless that is `peer` itself.
    bool makeRoomFor(Ipv4 peer);
    // Until the peer may have one more session served; false when refused.
    bool waitTurn(Session& s);
    void runSession(Session& s, Endpoint peer);
    void reapSessions(bool all);
    void sessionLoop();

    // --- browser service (node_browser.cpp) ---
    // A reply to an announcement request waits a random moment, so a whole
    // workgroup does not answer in the same instant; one reply at a time.
    std::mutex browserMutex;
    std::condition_variable browserWake; // a reply scheduled, or the stop
    std::optional<std::chrono::steady_clock::time_point> replyAt;
    std::uint32_t announcePeriodMs = 60000;
    // What a datagram to \MAILSLOT\BROWSE from `source` tells: announcements
    // heard go to the process' table, a request to our workgroup schedules
    // our reply.
    void hearBrowser(const Datagram& d, std::string_view frame, Ipv4 source);
    void browserLoop();
    void sendHostAnnouncement(std::uint32_t serverType);
    void sendAnnouncementRequest();

    // --- name server client (node_wins.cpp) ---
    struct WinsName {
        Name name;
        bool group = false;
        std::optional<std::size_t> server;         // which of cfg().winsServers holds it
        std::chrono::steady_clock::time_point due; // its refresh, or the next try
        bool refused = false;
    };
    std::mutex winsMutex; // winsNames: the WINS thread, and stop() after it ends
    std::vector<WinsName> winsNames;
    std::atomic<bool> broadcastFallback{false}; // the names went out by broadcast instead
    void winsLoop();
    // Sends `op` for the names `which` to one server and waits for the
    // answers, bounded by the retry timers and what WACKs ask; the answers
    // in the order of `which`, nothing where none came. With `interruptible`
    // the stop ends the wait.
    std::vector<std::optional<wins::Reply>> winsExchange(int fd, Endpoint server, NameOpcode op,
                                                         const std::vector<std::size_t>& which,
                                                         int tries, std::chrono::milliseconds wait,
                                                         bool interruptible);
    // Registers (or refreshes) `which` with the servers in order; what no
    // server answers is announced by broadcast and tried again later.
    void winsRegister(int fd, NameOpcode op, std::vector<std::size_t> which);
    void noteRefusal(const WinsName& n, Endpoint server, std::uint8_t rcode);
    void winsRelease();

    // --- sending ---
    bool sendDatagram(DatagramType type, const Name& destination, std::string_view smb,
                      const std::vector<Ipv4>& to);
};

} // namespace netbios
