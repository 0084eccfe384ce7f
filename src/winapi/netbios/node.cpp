/*
 * Runs a NetBIOS node: it announces, answers for and defends its names, receives mailslot
 * datagrams, serves sessions and sends both kinds of message. start() binds three sockets and
 * gives each bound one a thread; stop() raises a flag the loops poll, joins them and then closes
 * the sockets. Datagrams pass through reassembly to the mailslot handlers, session frames to a
 * handler made by the factory. Separate mutexes cover the sockets used by senders, the handler
 * tables, running deliveries and the session list. One shared node per process is created on first
 * use.
 */
#include "winapi/netbios/node.h"

#include "winapi/codepage.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/platform.h"
#include "winapi/smb/smb.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace netbios {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longest wait of a service loop for its socket, and so roughly how long an idle loop takes to
// notice stopping.
constexpr auto kPoll = 200ms;
constexpr std::uint32_t kNameTtl = 300000; // as Windows registers B-node names
constexpr auto kRequestWait = 10s;         // for the session request after connect
constexpr auto kFrameWait = 10s;           // for the rest of a frame once it began

// Folds a to z only, independent of the locale; other bytes must match exactly.
bool sameMailslot(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
               return up(x) == up(y);
           });
}

// The program that holds a local port, e.g. "nmbd (pid 812)", from /proc;
// empty when it cannot be seen (another user's process, another namespace).
std::string portOwner(const char* proto, std::uint16_t port) {
    std::ifstream table(std::string("/proc/net/") + (proto[0] == 'T' ? "tcp" : "udp"));
    std::string line, inode;
    // The first line of the table holds column titles.
    std::getline(table, line);
    while (inode.empty() && std::getline(table, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, node;
        in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> node;
        // The local address is written as hex address:port, so port 139 appears as 008B after the
        // colon.
        std::size_t colon = local.find(':');
        if (colon == std::string::npos ||
            std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port)
            continue;
        if (proto[0] == 'T' && state != "0A") // listening
            continue;
        // Inode 0 belongs to no open socket and could not be found among the processes, so the
        // search goes on.
        if (node != "0")
            inode = node;
    }
    if (inode.empty())
        return {};
    // A process's entries under /proc/<pid>/fd are links, and a socket's link reads
    // "socket:[inode]"; this ties the table line to a process.
    const std::string wanted = "socket:[" + inode + "]";
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        std::string pid = proc.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // With an error code passed in, a directory that may not be opened gives an empty range
        // instead of an exception, and the search moves on to the next process.
        for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", ec)) {
            std::error_code lec;
            if (std::filesystem::read_symlink(fd.path(), lec).string() == wanted) {
                std::ifstream comm(proc.path() / "comm");
                std::string name;
                std::getline(comm, name);
                return name + " (pid " + pid + ")";
            }
        }
    }
    return {};
}

// Each port's trouble is told once per process, whichever node meets it.
void reportBindFailure(const char* what, const char* proto, std::uint16_t port, const char* env,
                       int err) {
    static std::mutex m;
    static std::set<std::pair<std::string, std::uint16_t>> told;
    std::lock_guard lock(m);
    // insert reports false for a pair already present, which is what silences repeats. The same
    // protocol on another port is reported anew.
    if (!told.insert({proto, port}).second)
        return;
    std::string why, fix;
    if (err == EACCES || err == EPERM) {
        why = "no permission (ports below 1024 need root or CAP_NET_BIND_SERVICE)";
        char exe[512] = "<the program>";
        // readlink does not terminate its result, hence the byte held back here and the NUL set
        // below. If it fails, the placeholder text stays in the advice.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0)
            exe[n] = '\0';
        fix = "grant it with 'sudo setcap cap_net_bind_service=+ep " + std::string(exe) +
              "', or set " + env + " to a port above 1023";
    } else if (err == EADDRINUSE) {
        std::string owner = portOwner(proto, port);
        // rfind at position 0 is a prefix test, as the owner text continues with the pid. An
        // unknown owner gets the Samba advice as well.
        bool samba = owner.empty() || owner.rfind("nmbd", 0) == 0 || owner.rfind("smbd", 0) == 0;
        why = owner.empty() ? "another program holds it (for example Samba's nmbd or smbd)"
                            : owner + " holds it";
        fix = std::string(samba ? "stop Samba's daemons (e.g. 'systemctl stop nmbd smbd')"
                                : "stop that program") +
              ", or set " + env + " to a free port";
    } else {
        why = std::strerror(err);
        fix = "check the network settings, or set " + std::string(env);
    }
    std::fprintf(stderr,
                 "wispel: cannot listen on %s port %u (%s): %s.\n"
                 "wispel: %s. Until then nothing is received on this port; sending still works.\n",
                 proto, port, what, why.c_str(), fix.c_str());
}

std::uint16_t nextDatagramId() {
    // Atomic because the name thread and senders on other threads draw from it. It starts from the
    // process id, so separate processes tend to begin at different ids, and it wraps after 65535.
    static std::atomic<std::uint16_t> id{static_cast<std::uint16_t>(::getpid() * 7919)};
    return id.fetch_add(1);
}

} // namespace

NodeConfig NodeConfig::fromPlatform() {
    const platform::Config& p = platform::config();
    NodeConfig c;
    c.computerName = p.computerName;
    c.workgroup = p.workgroup;
    c.namePort = p.nameServicePort;
    c.datagramPort = p.datagramServicePort;
    c.sessionPort = p.sessionServicePort;
    // Where the node lives on the network; tests keep it on loopback with these.
    if (const char* b = std::getenv("WISPEL_NBT_BROADCAST")) {
        std::string_view list(b);
        // Entries that do not parse are skipped: three entries with an unreadable second one give
        // two addresses. If none parses, the list stays empty and the interfaces' broadcast
        // addresses are used.
        while (!list.empty()) {
            std::size_t comma = list.find(',');
            if (auto ip = parseIpv4(list.substr(0, comma)))
                c.broadcasts.push_back(*ip);
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        }
    }
    if (const char* a = std::getenv("WISPEL_NBT_BIND"))
        if (auto ip = parseIpv4(a))
            c.bindAddress = *ip;
    // Exactly "0" turns the resolver off; any other value, even an empty one, turns it on.
    if (const char* h = std::getenv("WISPEL_NBT_HOST_RESOLVER"))
        c.hostResolver = std::string_view(h) != "0";
    return c;
}

struct Node::Impl {
    explicit Impl(Node& node) : owner(node) {
        // Our names, converted once: every packet is checked against them.
        for (std::uint8_t s : {kWorkstation, kMessenger, kServer}) {
            computerNames[s] = Name::fromAnsi(cfg().computerName, s);
            groupNames[s] = Name::fromAnsi(cfg().workgroup, s);
        }
    }
    std::map<std::uint8_t, Name> computerNames, groupNames;
    Node& owner;
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    // -1 means the service is not bound. start() sets all three before it creates a thread, and
    // stop() resets them after joining, so the loops can read them without a lock.
    int nameFd = -1, dgramFd = -1, listenFd = -1;
    // Senders on other threads use the datagram socket; stop() closes it
    // only when none does, so no send meets a closed or reused number.
    std::shared_mutex socketsMutex;
    std::vector<std::thread> threads;

    // Guards the mailslot table, its id counter, the session factory and conflictTold. It is not
    // held while a handler or factory runs, so these may call back into the node to change
    // handlers.
    std::mutex handlersMutex;
    // Recursive so that a mailslot handler can remove itself, or another one, from within its own
    // call.
    std::recursive_mutex dispatchMutex;
    int nextHandlerId = 1;
    std::map<int, std::pair<std::string, std::function<void(const MailslotMessage&)>>> mailslots;
    SessionFactory sessions;
    bool conflictTold = false;

    std::mutex sessionsMutex;
    // The session's thread keeps a reference to its entry, so the entry must stay at one address
    // until the thread is joined. A list guarantees that, also when entries are spliced into
    // another list.
    struct Session {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Session> active;

    // --- helpers ---
    const NodeConfig& cfg() const { return owner.config_; }
    Name computer(std::uint8_t s) const { return computerNames.at(s); }
    Name group(std::uint8_t s) const { return groupNames.at(s); }
    std::vector<Ipv4> broadcasts() const {
        return cfg().broadcasts.empty() ? interfaceBroadcasts() : cfg().broadcasts;
    }
    // A configured address wins. Otherwise the address depends on the peer, so a computer on
    // several networks can name a different one to each.
    Ipv4 ourAddressFor(Ipv4 peer) const {
        return cfg().bindAddress != kAnyAddress ? cfg().bindAddress : localAddressFor(peer);
    }
    ResolveOptions resolveOptions() const {
        ResolveOptions o;
        o.broadcasts = broadcasts();
        o.port = cfg().namePort;
        o.hostResolver = cfg().hostResolver;
        return o;
    }

    // The unique name of the computer at `ip` with the first of `suffixes`
    // it holds, from its node status; nothing without an answer.
    std::optional<Name> uniqueNameAt(Ipv4 ip, std::initializer_list<std::uint8_t> suffixes) const {
        ResolveOptions o = resolveOptions();
        o.tries = 2;
        auto names = queryNodeStatus(ip, o);
        if (!names)
            return std::nullopt;
        // The suffixes form the outer loop, so their order decides, not the order of the answer:
        // asked for <03> then <00>, a node that lists <00> first still yields <03>. Group names
        // are passed over because they do not identify one computer.
        for (std::uint8_t suffix : suffixes)
            for (const NodeStatusEntry& e : *names)
                if (!(e.flags & kGroupFlag) && e.name.suffix() == suffix)
                    return e.name;
        return std::nullopt;
    }

    int bindUdp(std::uint16_t port, const char* what, const char* env) {
        int fd = sock::udpSocket({cfg().bindAddress, port});
        if (fd < 0)
            reportBindFailure(what, "UDP", port, env, errno);
        return fd;
    }

    int bindTcp(std::uint16_t port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        int on = 1;
        // Lets a restarted process bind the port while connections of the previous one are still
        // in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = sock::toSockaddr({cfg().bindAddress, port});
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
            // Saved first, because close may change errno.
            int e = errno;
            close(fd);
            reportBindFailure("NetBIOS session service", "TCP", port, "WISPEL_NBT_SESSION_PORT", e);
            return -1;
        }
        return fd;
    }

    // --- name service ---
    // Registration at start, release at stop (so that peers forget us).
    void announce(int fd, NameOpcode op) {
        for (Ipv4 b : broadcasts()) {
            // Looked up per broadcast address, so each network is told the address it can reach.
            // Two networks and three names make six packets, each with its own id.
            Ipv4 me = ourAddressFor(b);
            for (const NodeStatusEntry& e : owner.ownNames()) {
                auto p = makeRegistration(nextDatagramId(), e.name, e.flags & kGroupFlag, me,
                                          op == NameOpcode::Release ? 0 : kNameTtl);
                // A release is a registration packet with its opcode replaced and, from the line
                // above, a ttl of 0.
                p.opcode = op;
                sock::sendTo(fd, buildNamePacket(p), {b, cfg().namePort});
            }
        }
    }

    bool ownUnique(const Name& n) const {
        // The workgroup name is left out since many computers share it. These are also the two
        // unique names ownNames() announces.
        return n.sameAs(computer(kWorkstation)) || n.sameAs(computer(kMessenger));
    }

    // Someone else registers our computer name: defend it, as B nodes do, so
    // that the newcomer learns the name is taken.
    void defend(const NamePacket& p, Endpoint from) {
        // Relies on answerName having checked that there is exactly one question.
        const Question& q = p.questions[0];
        if (!ownUnique(q.name) || p.additional.empty())
            return;
        auto claimed = decodeAddresses(p.additional[0].rdata);
        Ipv4 me = ourAddressFor(from.address);
        // Our own broadcast registrations can come back to this socket; the address comparison
        // keeps the node from defending against itself. A group claim is not contested.
        if (claimed.empty() || claimed[0].address == me || (claimed[0].flags & kGroupFlag))
            return;
        // A positive answer for the name is recast as a registration response, with the newcomer's
        // id so that it can match it to its request.
        NamePacket no = makePositiveAnswer(p.id, q.name, 0, {{0, me}});
        no.opcode = NameOpcode::Registration;
        no.rcode = 6; // ACT_ERR: the name is in use
        sock::sendTo(nameFd, buildNamePacket(no), from);
    }

    // Our own registration was defended: another computer has our name.
    void noteConflict(const NamePacket& p, Endpoint from) {
        if (p.answers.empty() || !ownUnique(p.answers[0].name) ||
            from.address == ourAddressFor(from.address))
            return;
        std::lock_guard lock(handlersMutex);
        if (conflictTold)
            return;
        conflictTold = true;
        std::fprintf(stderr,
                     "wispel: the computer at %s already uses the NetBIOS name %s; messages to "
                     "this name may go there. Give this computer another name "
                     "(WISPEL_COMPUTERNAME).\n",
                     formatIpv4(from.address).c_str(), p.answers[0].name.toString().c_str());
    }

    void answerName(std::string_view bytes, Endpoint from) {
        auto p = parseNamePacket(bytes);
        // Must come before the next test, which drops all remaining responses.
        if (p && p->response && p->opcode == NameOpcode::Registration && p->rcode != 0) {
            noteConflict(*p, from);
            return;
        }
        // defend and the query code below read questions[0], so exactly one question is required
        // here.
        if (!p || p->response || p->questions.size() != 1)
            return;
        if (p->opcode == NameOpcode::Registration) {
            defend(*p, from);
            return;
        }
        if (p->opcode != NameOpcode::Query)
            return;
        const Question& q = p->questions[0];
        auto names = owner.ownNames();
        if (q.type == kTypeNBSTAT) {
            // A node status query is for one computer, so the shared workgroup name does not
            // count; otherwise each member would answer. The wildcard is recognised by its text,
            // whatever its suffix.
            bool forUs = q.name.oem() == "*" ||
                         std::any_of(names.begin(), names.end(), [&](const NodeStatusEntry& e) {
                             return !(e.flags & kGroupFlag) && e.name.sameAs(q.name);
                         });
            if (forUs)
                sock::sendTo(nameFd, buildNamePacket(makeNodeStatusAnswer(p->id, q.name, names)),
                             from);
            return;
        }
        if (q.type != kTypeNB)
            return;
        for (const NodeStatusEntry& e : names) {
            if (!e.name.sameAs(q.name))
                continue;
            // The mask keeps the group bit alone: the workgroup's 0x8400 becomes 0x8000, a unique
            // name's 0x0400 becomes 0.
            NameAddress a{static_cast<std::uint16_t>(e.flags & kGroupFlag),
                          ourAddressFor(from.address)};
            sock::sendTo(nameFd, buildNamePacket(makePositiveAnswer(p->id, q.name, kNameTtl, {a})),
                         from);
            return;
        }
        // Unicast queries for names we do not hold get a negative answer;
        // broadcast ones are left to their owners.
        if (!p->broadcast) {
            // The answer section still holds one record that repeats the name asked, but with no
            // address in it.
            NamePacket no = makePositiveAnswer(p->id, q.name, 0, {});
            no.answers[0].rdata.clear();
            no.rcode = 3; // NAM_ERR
            sock::sendTo(nameFd, buildNamePacket(no), from);
        }
    }

    void nameLoop() {
        int announced = 0;
        auto nextAnnounce = Clock::now();
        char buf[2048];
        while (!stopping) {
            // Three rounds at least 250 ms apart, from this thread, so that queries are answered
            // in between. The shorter wait of 50 ms below keeps the rounds on time; after the
            // third it returns to kPoll.
            if (cfg().announce && announced < 3 && Clock::now() >= nextAnnounce) {
                announce(nameFd, NameOpcode::Registration);
                ++announced;
                nextAnnounce = Clock::now() + 250ms;
            }
            if (!sock::waitReadable(nameFd, announced < 3 && cfg().announce ? 50ms : kPoll))
                continue;
            sockaddr_in src{};
            socklen_t len = sizeof src;
            // MSG_TRUNC returns the packet's real length even when it exceeds the buffer, so an
            // oversized packet is recognised and dropped instead of being parsed cut short.
            ssize_t n = recvfrom(nameFd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&src), &len);
            if (n <= 0 || static_cast<std::size_t>(n) > sizeof buf)
                continue;
            answerName(std::string_view(buf, static_cast<std::size_t>(n)), sock::fromSockaddr(src));
        }
    }

    // --- datagram service ---
    void deliver(const Datagram& d, Endpoint from) {
        bool forUs = owner.acceptsDatagramTo(d.destination);
        if (!forUs)
            return;
        auto write = smb::parseMailslotWrite(d.data);
        if (!write)
            return;
        // Held while handlers run, so that a removal can wait for them.
        std::lock_guard running(dispatchMutex);
        std::vector<std::function<void(const MailslotMessage&)>> targets;
        {
            // The matching handlers are copied under the lock and called after its release. A
            // handler can therefore add or remove handlers; the change takes effect with the next
            // datagram.
            std::lock_guard lock(handlersMutex);
            for (auto& [id, h] : mailslots)
                if (sameMailslot(h.first, write->mailslot))
                    targets.push_back(h.second);
        }
        MailslotMessage m{write->mailslot, d.source, d.destination, from.address, write->data};
        for (auto& t : targets)
            t(m);
    }

    void datagramLoop() {
        // Belongs to this thread alone, so it needs no lock. Incomplete datagrams vanish with it
        // when the loop ends.
        Reassembler fragments;
        std::string buf(kMaxDatagram + 1, '\0');
        while (!stopping) {
            if (!sock::waitReadable(dgramFd, kPoll))
                continue;
            sockaddr_in src{};
            socklen_t len = sizeof src;
            ssize_t n = recvfrom(dgramFd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&src), &len);
            if (n <= 0 || static_cast<std::size_t>(n) > kMaxDatagram)
                continue;
            auto d = parseDatagram(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            if (!d)
                continue;
            Endpoint from = sock::fromSockaddr(src);
            // Nothing comes back while fragments are missing, so handlers see whole datagrams
            // only.
            if (auto whole = fragments.add(*d, from))
                deliver(*whole, from);
        }
    }

    // --- session service ---
    void refuse(int fd, std::uint8_t code) {
        // The error code is the single payload byte. The wait is short because sessionLoop also
        // refuses clients, and accepts nobody else meanwhile.
        sock::sendAll(
            fd, buildSessionPacket(SessionPacketType::Negative, std::string(1, char(code))), 1s);
    }

    // Takes one connection from its session request to its end, on the session's own thread. It
    // returns on any failure and does not close the socket, which is left to the reaper.
    void serveSession(int fd, Endpoint peer) {
        std::string header, payload;
        if (sock::recvExact(fd, 4, header, kRequestWait) != 0)
            return;
        auto h = parseSessionHeader(header);
        // The first packet must be a session request, and its length is limited before the payload
        // is read, so a client cannot make the node wait for a large one.
        if (!h || h->type != SessionPacketType::Request || h->length > 512 ||
            sock::recvExact(fd, h->length, payload, kFrameWait) != 0)
            return;
        auto req = parseSessionRequest(payload);
        if (!req) {
            refuse(fd, kUnspecifiedError);
            return;
        }
        if (!owner.acceptsSessionTo(req->called)) {
            refuse(fd, kCalledNameNotPresent);
            return;
        }
        SessionFactory factory;
        {
            // Copied so that the factory runs without the lock. A later setSessionFactory affects
            // new sessions; this one keeps its handler.
            std::lock_guard lock(handlersMutex);
            factory = sessions;
        }
        // Asked before the positive response goes out, since a null handler must still be able to
        // turn into a refusal.
        SessionHandler handler = factory ? factory({peer, req->called, req->calling}) : nullptr;
        if (!handler) {
            refuse(fd, kNotListeningOnCalled);
            return;
        }
        if (!sock::sendAll(fd, buildSessionPacket(SessionPacketType::Positive, {}), kFrameWait))
            return;
        while (!stopping) {
            // Between frames the peer may stay silent for sessionIdle; once a header has arrived,
            // the rest must follow within kFrameWait.
            if (sock::recvExact(fd, 4, header, cfg().sessionIdle) != 0)
                return;
            h = parseSessionHeader(header);
            if (!h || h->length > cfg().maxSessionFrame)
                return;
            if (sock::recvExact(fd, h->length, payload, kFrameWait) != 0)
                return;
            // Tested only after the payload was read, so that the next read starts at a header
            // again.
            if (h->type == SessionPacketType::KeepAlive)
                continue;
            if (h->type != SessionPacketType::Message)
                return;
            auto reply = handler(payload);
            // A handler that returns nothing ends the session; otherwise each message gets exactly
            // one reply before the next is read.
            if (!reply || !sock::sendAll(fd, buildSessionPacket(SessionPacketType::Message, *reply),
                                         kFrameWait))
                return;
        }
    }

    // Collects ended sessions, or all of them, under the lock, and joins them after it is
    // released, so the list is not blocked while a thread finishes.
    void reapSessions(bool all) {
        std::list<Session> finished;
        {
            std::lock_guard lock(sessionsMutex);
            for (auto it = active.begin(); it != active.end();) {
                if (all || it->done) {
                    // Wakes a thread that is blocked reading; without it the join could last until
                    // the idle limit.
                    if (all)
                        shutdown(it->fd, SHUT_RDWR);
                    // Taken before the splice, after which the iterator walks the other list.
                    auto next = std::next(it);
                    finished.splice(finished.end(), active, it);
                    it = next;
                } else {
                    ++it;
                }
            }
        }
        // Only the reaper closes a session's socket, after its thread ended,
        // so a shutdown above never hits a number the system gave out again.
        for (Session& s : finished) {
            if (s.thread.joinable())
                s.thread.join();
            close(s.fd);
        }
    }

    void sessionLoop() {
        while (!stopping) {
            // Runs on each pass, at least about every 200 ms when no client comes, so ended
            // sessions give their places back before the limit below is tested.
            reapSessions(false);
            if (!sock::waitReadable(listenFd, kPoll))
                continue;
            sockaddr_in src{};
            socklen_t len = sizeof src;
            int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&src), &len, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(sessionsMutex);
            if (active.size() >= cfg().maxSessions) {
                refuse(fd, kInsufficientResources);
                close(fd);
                continue;
            }
            Session& s = active.emplace_back();
            s.fd = fd;
            // The thread shuts the socket down so that the peer learns of the end at once, but
            // leaves the number open for the reaper. done is set last, so a join that follows it
            // is brief.
            s.thread = std::thread([this, &s, peer = sock::fromSockaddr(src)] {
                serveSession(s.fd, peer);
                shutdown(s.fd, SHUT_RDWR);
                s.done = true;
            });
        }
        // The remaining sessions are ended here, so once stop() has joined this loop, no session
        // thread is left.
        reapSessions(true);
    }

    // --- sending ---
    bool sendDatagram(DatagramType type, const Name& destination, std::string_view smb,
                      const std::vector<Ipv4>& to) {
        // Shared, so several threads can send at once, and held to the end of the method, so
        // stop() cannot close the socket in the middle.
        std::shared_lock sockets(socketsMutex);
        int fd = dgramFd;
        int own = -1;
        // Without a bound datagram socket a temporary one on any free port is used, so sending
        // works even if the service is off or its port is taken.
        if (fd < 0) {
            own = sock::udpSocket({kAnyAddress, 0});
            fd = own;
        }
        if (fd < 0)
            return false;
        sockaddr_in me{};
        socklen_t len = sizeof me;
        // The header must carry the port the packet really leaves from, which for a temporary
        // socket is known to the system alone.
        getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
        bool sent = false;
        for (Ipv4 ip : to) {
            Datagram d;
            d.type = type;
            // First without more: the datagram goes out whole, as a single fragment.
            d.flags = kFirstFlag;
            d.id = nextDatagramId();
            d.sourceIp = ourAddressFor(ip);
            d.sourcePort = sock::fromSockaddr(me).port;
            d.source = computer(kWorkstation);
            d.destination = destination;
            d.data = std::string(smb);
            // The send stands left of ||, so it is carried out for each address even after a
            // success. The result is true if at least one send worked.
            sent = sock::sendTo(fd, buildDatagram(d), {ip, cfg().datagramPort}) || sent;
        }
        if (own >= 0)
            close(own);
        return sent;
    }
};

// Impl's constructor already reads config_ to convert the names, so config_ has to be initialised
// first. The member order in the class decides that, not the order written here.
Node::Node(NodeConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>(*this)) {}

Node::~Node() {
    stop();
}

void Node::start() {
    Impl& i = *impl_;
    // A second start without a stop in between does nothing; after stop() the node can be started
    // again.
    if (i.started)
        return;
    i.stopping = false;
    i.started = true;
    // A node that does not serve counts as running but has no sockets or threads; it can still
    // send.
    if (!config_.serve)
        return;
    // Held until the sockets are bound and the threads created. A port that cannot be bound leaves
    // its number at -1 and just that service without a thread; the others run.
    std::unique_lock sockets(i.socketsMutex);
    i.nameFd = i.bindUdp(config_.namePort, "NetBIOS name service", "WISPEL_NBT_NAME_PORT");
    i.dgramFd =
        i.bindUdp(config_.datagramPort, "NetBIOS datagram service", "WISPEL_NBT_DGRAM_PORT");
    i.listenFd = i.bindTcp(config_.sessionPort);
    if (i.nameFd >= 0)
        i.threads.emplace_back([&i] { i.nameLoop(); });
    if (i.dgramFd >= 0)
        i.threads.emplace_back([&i] { i.datagramLoop(); });
    if (i.listenFd >= 0)
        i.threads.emplace_back([&i] { i.sessionLoop(); });
}

void Node::stop() {
    // Must not be called from a mailslot or session handler: it waits for the service threads, and
    // so would wait for the very thread it runs on.
    Impl& i = *impl_;
    if (!i.started)
        return;
    i.stopping = true;
    for (auto& t : i.threads)
        t.join();
    i.threads.clear();
    // Sent after the name thread has ended, so no further registration can follow the release, and
    // before the socket is closed.
    if (i.nameFd >= 0 && config_.announce)
        i.announce(i.nameFd, NameOpcode::Release);
    // Waits until senders that still use the datagram socket are through.
    std::unique_lock sockets(i.socketsMutex);
    for (int* fd : {&i.nameFd, &i.dgramFd, &i.listenFd}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    i.started = false;
}

bool Node::running() const {
    return impl_->started;
}
bool Node::nameServiceBound() const {
    return impl_->nameFd >= 0;
}
bool Node::datagramServiceBound() const {
    return impl_->dgramFd >= 0;
}
bool Node::sessionServiceBound() const {
    return impl_->listenFd >= 0;
}

std::vector<NodeStatusEntry> Node::ownNames() const {
    // These three names are announced, answered for and listed in node status, so a change here
    // changes all of that.
    return {
        {impl_->computer(kWorkstation), kActiveFlag},
        {impl_->computer(kMessenger), kActiveFlag},
        {impl_->group(kWorkstation), kActiveFlag | kGroupFlag},
    };
}

bool Node::acceptsDatagramTo(const Name& d) const {
    // The computer and the workgroup are each accepted with both suffixes, so more names get
    // through here than ownNames() lists.
    for (std::uint8_t s : {kWorkstation, kMessenger})
        if (d.sameAs(impl_->computer(s)) || d.sameAs(impl_->group(s)))
            return true;
    return d.oem() == "*";
}

bool Node::acceptsSessionTo(const Name& called) const {
    for (std::uint8_t s : {kWorkstation, kMessenger, kServer})
        if (called.sameAs(impl_->computer(s)) || called.sameAs(impl_->group(s)))
            return true;
    // Clients that know only our address call it "*SMBSERVER" or the address
    // itself as a server name.
    static const Name smbserver = Name::fromOem("*SMBSERVER", kServer);
    // An address is accepted with the server suffix only. The longest dotted form has 15
    // characters and just fits the name.
    return called.sameAs(smbserver) ||
           (called.suffix() == kServer && parseIpv4(called.oem()).has_value());
}

int Node::addMailslotHandler(std::string_view mailslot,
                             std::function<void(const MailslotMessage&)> handler) {
    std::lock_guard lock(impl_->handlersMutex);
    // Ids count up and are not handed out again after a removal, so an outdated id cannot remove
    // someone else's handler.
    int id = impl_->nextHandlerId++;
    impl_->mailslots[id] = {std::string(mailslot), std::move(handler)};
    return id;
}

void Node::removeMailslotHandler(int id) {
    {
        // Released before the wait below. deliver takes the dispatch lock first and this one
        // inside it, so holding this one while waiting would deadlock.
        std::lock_guard lock(impl_->handlersMutex);
        impl_->mailslots.erase(id);
    }
    // A delivery under way may still call the handler; wait until it is over
    // (a handler that removes itself runs on this thread and does not wait).
    std::lock_guard running(impl_->dispatchMutex);
}

void Node::setMessageHandler(smb::MessageSession::Handler handler) {
    // Message handler and session factory share one slot: whichever was set last applies, and an
    // empty handler clears it, after which sessions are refused.
    if (!handler) {
        setSessionFactory(nullptr);
        return;
    }
    // Each connection gets its own MessageSession. The returned function shares ownership of it,
    // so its state lasts as long as that connection's handler.
    setSessionFactory([handler](const SessionInfo& info) -> SessionHandler {
        auto s = std::make_shared<smb::MessageSession>(info.peer.address, info.called, info.calling,
                                                       handler);
        return [s](std::string_view frame) { return s->handle(frame); };
    });
}

void Node::setSessionFactory(SessionFactory factory) {
    std::lock_guard lock(impl_->handlersMutex);
    impl_->sessions = std::move(factory);
}

WriteStatus Node::writeMailslot(std::string_view target, std::string_view mailslot,
                                std::string_view data) {
    Impl& i = *impl_;
    if (target.empty() || mailslot.empty())
        return WriteStatus::BadTarget;
    std::string smb = smb::buildMailslotWrite({std::string(mailslot), std::string(data)});
    // Everything must fit one datagram: with 14 + 2 * 34 = 82 bytes of overhead, the SMB part may
    // have up to 65507 - 82 = 65425 bytes.
    if (smb.size() + kDatagramOverhead > kMaxDatagram)
        return WriteStatus::TooLong;
    auto result = [](bool ok) { return ok ? WriteStatus::Ok : WriteStatus::NetworkError; };

    if (target == "*")
        return result(
            i.sendDatagram(DatagramType::DirectGroup, i.group(kWorkstation), smb, i.broadcasts()));
    if (auto ip = parseIpv4(target)) {
        // A direct datagram needs the receiver's name, so the computer is asked for it, messenger
        // name first. If it does not answer, the wildcard is used, still sent to this one address.
        if (auto name = i.uniqueNameAt(*ip, {kMessenger, kWorkstation}))
            return result(i.sendDatagram(DatagramType::DirectUnique, *name, smb, {*ip}));
        return result(i.sendDatagram(DatagramType::Broadcast, Name::wildcard(), smb, {*ip}));
    }
    const std::string targetOem = codepage::ansiToOem(target);
    // Measured after conversion, in the bytes that go into the name. fromOem would cut a longer
    // one and so address a different computer.
    if (targetOem.size() > 15)
        return WriteStatus::BadTarget;
    Name base = Name::fromOem(targetOem, kWorkstation);
    // The host resolver is held back until NetBIOS has had its chance to report the name as a
    // workgroup.
    ResolveOptions netbiosOnly = i.resolveOptions();
    netbiosOnly.hostResolver = false;
    // <00> first: computers hold it as a unique name, workgroups as a group.
    auto r = resolveName(base, netbiosOnly);
    if (r && r->group)
        return result(i.sendDatagram(DatagramType::DirectGroup, base, smb, i.broadcasts()));
    // Some computers may answer for the messenger name alone. This lookup also lets the host
    // resolver help, if the configuration allows it.
    if (!r)
        r = resolveName(base.withSuffix(kMessenger), i.resolveOptions());
    if (!r || r->addresses.empty())
        return WriteStatus::NameNotFound;
    // The datagram goes to the messenger name, whichever lookup found the address, and to the
    // first address only.
    return result(i.sendDatagram(DatagramType::DirectUnique, base.withSuffix(kMessenger), smb,
                                 {r->addresses.front()}));
}

smb::SendStatus Node::sendMessage(std::string_view recipient, std::string_view from,
                                  std::string_view text) {
    Impl& i = *impl_;
    if (recipient.empty())
        return smb::SendStatus::NameNotFound;
    std::string fromOem = from.empty() ? i.computer(kWorkstation).oem() : std::string(from);
    // The session is opened under this computer's name even when the caller passes another sender;
    // that one goes into the message alone.
    Name calling = i.computer(kWorkstation);
    smb::SendOptions so;
    so.port = config_.sessionPort;
    if (auto ip = parseIpv4(recipient)) {
        // If the computer does not tell its messenger name, the session is requested for
        // "*SMBSERVER", which acceptsSessionTo() also takes, and the message names the address
        // text as its recipient.
        auto messenger = i.uniqueNameAt(*ip, {kMessenger});
        Name called = messenger ? *messenger : Name::fromOem("*SMBSERVER", kServer);
        std::string to = messenger ? messenger->oem() : std::string(recipient);
        return smb::sendMessage(*ip, called, calling, fromOem, to, text, so);
    }
    std::string toOem = codepage::ansiToOem(recipient);
    if (toOem.size() > 15)
        return smb::SendStatus::NameNotFound;
    Name called = Name::fromOem(toOem, kMessenger);
    auto r = resolveName(called, i.resolveOptions());
    // A session needs a single computer at the other end, so a group name counts as not found.
    if (!r || r->addresses.empty() || r->group)
        return smb::SendStatus::NameNotFound;
    return smb::sendMessage(r->addresses.front(), called, calling, fromOem, toOem, text, so);
}

namespace {
// Guards the two variables below, which decide whether a configuration can still take effect.
std::mutex processMutex;
std::optional<NodeConfig> processConfig;
bool processCreated = false;
} // namespace

Node& Node::process() {
    // The static is initialised once even if several threads arrive together. The node is not
    // deleted, so references to it stay valid until the process ends; at exit it is merely
    // stopped.
    static Node* node = [] {
        NodeConfig c;
        {
            std::lock_guard lock(processMutex);
            // Set under the same lock that reads the configuration, so configureProcess either
            // comes in time to be used or returns false.
            processCreated = true;
            c = processConfig ? *processConfig : NodeConfig::fromPlatform();
        }
        auto* n = new Node(std::move(c));
        n->start();
        // Threads must be gone before the statics they use are destroyed.
        std::atexit([] { process().stop(); });
        return n;
    }();
    return *node;
}

bool Node::configureProcess(NodeConfig config) {
    std::lock_guard lock(processMutex);
    if (processCreated)
        return false;
    processConfig = std::move(config);
    return true;
}

} // namespace netbios
