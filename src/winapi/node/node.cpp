// SPDX-License-Identifier: GPL-3.0-or-later
// The node itself: its configuration, start and stop, and the sends.
#include "winapi/node/node.h"

#include "winapi/codepage.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/netbios/wins.h"
#include "winapi/node/bind_helper.h"
#include "winapi/node/node_impl.h"
#include "winapi/node/port_owner.h"
#include "winapi/platform.h"
#include "winapi/receive_obstacles.h"
#include "winapi/smb/smb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netbios {
namespace {

// Each port's trouble is told once per process, whichever node meets it.
// helper: what became of the bind helper when this process lacked the right.
void reportBindFailure(const char* what, const char* proto, std::uint16_t port, const char* env,
                       int err, const nbtbind::Opened* helper) {
    // Both statics are shared by all nodes in the process. The key is the protocol text with the
    // port, so UDP 137 and TCP 137 would count separately. Since the key goes in before the
    // message is built, a later failure of the same port stays silent even if its errno differs.
    static std::mutex m;
    static std::set<std::pair<std::string, std::uint16_t>> told;
    std::lock_guard lock(m);
    if (!told.insert({proto, port}).second)
        return;
    std::string why, fix;
    const std::string portName = std::to_string(port) + "/" + proto;
    // The two permission errors lead to advice about the bind helper. An empty helper path means
    // there was no helper to run, and failure then supplies the first half of the sentence. After
    // that come a helper that failed, one that refused the request, and last one that lacks the
    // capability itself.
    if (err == EACCES || err == EPERM) {
        why = "no permission (ports below 1024 need CAP_NET_BIND_SERVICE, which only the bind "
              "helper holds)";
        const std::string other = "set " + std::string(env) + " to a port above 1023";
        if (!helper || helper->helper.empty())
            fix = (helper ? helper->failure : std::string(nbtbind::kHelperName) + " is missing") +
                  "; install Wispel with it, or " + other;
        else if (!helper->failure.empty())
            fix =
                "the bind helper " + helper->helper + " failed: " + helper->failure + "; " + other;
        else if (helper->reply.refusal == nbtbind::Refusal::Port)
            fix = "the bind helper opens only UDP 137, UDP 138 and TCP 139; " + other;
        else if (helper->reply.refusal == nbtbind::Refusal::Address)
            fix = "the bind helper opens them only on this computer's own addresses, and "
                  "WISPEL_NBT_BIND names another; " +
                  other;
        else
            fix = "grant the bind helper the right with 'sudo setcap cap_net_bind_service=+ep " +
                  helper->helper + "', or " + other;
        // The window names the helper that needs the right, when there is one.
        obstacles::report(obstacles::Cause::NoPrivilege, portName,
                          helper && helper->failure.empty() ? helper->helper : std::string());
    } else if (err == EADDRINUSE) {
        std::string owner = portOwner(proto, port);
        // An unknown owner is counted as Samba, so the advice and the reported cause agree with
        // the guess made in the text. rfind with position 0 is a prefix test: whatever follows
        // "nmbd" or "smbd" in the owner's text does not matter.
        bool samba = owner.empty() || owner.rfind("nmbd", 0) == 0 || owner.rfind("smbd", 0) == 0;
        why = owner.empty() ? "another program holds it (for example Samba's nmbd or smbd)"
                            : owner + " holds it";
        fix = std::string(samba ? "stop Samba's daemons (e.g. 'systemctl stop nmbd smbd')"
                                : "stop that program") +
              ", or set " + env + " to a free port";
        obstacles::report(samba ? obstacles::Cause::HeldBySamba : obstacles::Cause::HeldByOther,
                          portName, owner);
    } else {
        why = std::strerror(err);
        fix = "check the network settings, or set " + std::string(env);
    }
    std::fprintf(stderr,
                 "wispel: cannot listen on %s port %u (%s): %s.\n"
                 "wispel: %s. Until then nothing is received on this port; sending still works.\n",
                 proto, port, what, why.c_str(), fix.c_str());
}

} // namespace

std::uint16_t nextDatagramId() {
    static std::atomic<std::uint16_t> id{static_cast<std::uint16_t>(::getpid() * 7919)};
    // fetch_add hands out the value from before the addition, so threads sending at the same time
    // get different ids. After 65535 the counter wraps to 0, which is well defined for this type.
    return id.fetch_add(1);
}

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
        while (!list.empty()) {
            std::size_t comma = list.find(',');
            if (auto ip = parseIpv4(list.substr(0, comma)))
                c.broadcasts.push_back(*ip);
            // The last entry needs its own case: npos + 1 wraps to 0, so substr would return the
            // same list again and the loop would not end.
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        }
    }
    // An address that does not parse leaves bindAddress at its default, kAnyAddress.
    if (const char* a = std::getenv("WISPEL_NBT_BIND"))
        if (auto ip = parseIpv4(a))
            c.bindAddress = *ip;
    // Just the exact text "0" switches the resolver off; "false" or "00" leaves it on.
    if (const char* h = std::getenv("WISPEL_NBT_HOST_RESOLVER"))
        c.hostResolver = std::string_view(h) != "0";
    c.winsServers = wins::parseServers(p.winsServer);
    return c;
}

Node::Impl::Impl(Node& node) : owner(node) {
    // Our names, converted once: every packet is checked against them.
    for (std::uint8_t s : {kWorkstation, kMessenger, kServer}) {
        computerNames[s] = Name::fromAnsi(cfg().computerName, s);
        groupNames[s] = Name::fromAnsi(cfg().workgroup, s);
    }
}

std::vector<Ipv4> Node::Impl::broadcasts() const {
    return cfg().broadcasts.empty() ? interfaceBroadcasts() : cfg().broadcasts;
}
// The result is written into the datagram header, where the wildcard address would tell the
// receiver nothing. A node bound to all interfaces therefore picks the local address for each peer
// separately.
Ipv4 Node::Impl::ourAddressFor(Ipv4 peer) const {
    return cfg().bindAddress != kAnyAddress ? cfg().bindAddress : localAddressFor(peer);
}
// Returns a fresh copy, so each caller may narrow it for one query (fewer tries, no host resolver,
// no broadcast) without touching the configuration.
ResolveOptions Node::Impl::resolveOptions() const {
    ResolveOptions o;
    o.broadcasts = broadcasts();
    o.port = cfg().namePort;
    o.hostResolver = cfg().hostResolver;
    o.nameServers = cfg().winsServers;
    return o;
}

std::optional<Name> Node::Impl::uniqueNameAt(Ipv4 ip,
                                             std::initializer_list<std::uint8_t> suffixes) const {
    ResolveOptions o = resolveOptions();
    o.tries = 2;
    auto names = queryNodeStatus(ip, o);
    if (!names)
        return std::nullopt;
    // The suffixes form the outer loop, so the caller's order decides and not the order of the
    // reply. With {kMessenger, kWorkstation} and a reply listing <00> before <03>, the <03> name
    // is returned. Group names are passed over, since other computers hold them too.
    for (std::uint8_t suffix : suffixes)
        for (const NodeStatusEntry& e : *names)
            if (!(e.flags & kGroupFlag) && e.name.suffix() == suffix)
                return e.name;
    return std::nullopt;
}

int Node::Impl::bindUdp(std::uint16_t port) {
    int fd = sock::udpSocket({cfg().bindAddress, port});
    if (fd >= 0)
        tuneUdp(fd);
    return fd;
}

void Node::Impl::tuneUdp(int fd) {
    // The kernel charges each datagram with its buffers, about 2 KiB on a
    // LAN: the default queue of 208 KiB drops most of a burst of a thousand
    // while this thread waits for the processor. The kernel doubles what is
    // asked; past net.core.rmem_max only with CAP_NET_ADMIN.
    int size = Node::kReceiveBufferBytes / 2;
    // Half of 32 MiB is asked, 16777216 bytes, which the kernel doubles to the full 33554432. The
    // fallback is cut to the system limit without an error, and its result is not checked because
    // a shorter queue still works.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Each datagram read tells how many the kernel dropped so far.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

int Node::Impl::bindTcp(std::uint16_t port) {
    os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return -1;
    int on = 1;
    // Lets a restarted node listen again while old connections on the port are still in TIME_WAIT;
    // otherwise bind would fail with EADDRINUSE.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = sock::toSockaddr({cfg().bindAddress, port});
    // The system's longest queue: callers of a burst wait there for accept.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd.get(), SOMAXCONN) != 0)
        return -1;
    // Until here the UniqueFd closes the socket on a failed bind or listen; release passes the
    // ownership to the caller.
    return fd.release();
}

// Tries each port directly, sends those refused for lack of permission to the bind helper
// together, then reports what is still closed. start() calls it with socketsMutex held
// exclusively, because it replaces descriptors that senders read.
void Node::Impl::bindServices() {
    struct Service {
        // A reference to the node's own member, so storing a descriptor through the table opens
        // the real service. The table's rows must keep the order of the nbtbind service indices,
        // which also index the request's ports and the helper's descriptors and statuses.
        os::UniqueFd& fd;
        std::uint16_t port;
        const char* what;
        const char* proto;
        const char* env;
        int error = 0;
    } services[nbtbind::kServices] = {
        {nameFd, cfg().namePort, "NetBIOS name service", "UDP", "WISPEL_NBT_NAME_PORT"},
        {dgramFd, cfg().datagramPort, "NetBIOS datagram service", "UDP", "WISPEL_NBT_DGRAM_PORT"},
        {listenFd, cfg().sessionPort, "NetBIOS session service", "TCP", "WISPEL_NBT_SESSION_PORT"},
    };
    nbtbind::Request request;
    request.address = cfg().bindAddress;
    bool ask = false;
    for (int s = 0; s < nbtbind::kServices; ++s) {
        Service& v = services[s];
        v.fd.reset(s == nbtbind::SessionService ? bindTcp(v.port) : bindUdp(v.port));
        v.error = v.fd.valid() ? 0 : errno;
        // Other errors, such as a port in use, are not passed on: more privilege would not cure
        // them. A port left at 0 in the request marks a service the helper is not asked for.
        if (v.error == EACCES || v.error == EPERM) {
            request.ports[s] = v.port;
            ask = true;
        }
    }
    // Without the right to bind low ports, the helper that holds it.
    std::optional<nbtbind::Opened> helper;
    if (ask) {
        helper = nbtbind::openThroughHelper(request, cfg().bindHelper);
        for (int s = 0; s < nbtbind::kServices; ++s) {
            Service& v = services[s];
            if (request.ports[s] == 0)
                continue;
            if (helper->fds[s].valid()) {
                v.fd = std::move(helper->fds[s]);
                // This socket did not come through bindUdp, so its receive queue has yet to be
                // enlarged. The TCP listener has no such tuning.
                if (s != nbtbind::SessionService)
                    tuneUdp(v.fd.get());
                // Clears the permission error left by the direct attempt.
                v.error = 0;
            } else if (helper->failure.empty() && helper->reply.refusal == nbtbind::Refusal::None) {
                // The helper's status counts only if it ran and accepted the request. Otherwise
                // the original permission error stays, and reportBindFailure takes the explanation
                // from the helper's result.
                v.error = helper->reply.status[s]; // the helper's own bind failed: that is why
            }
        }
    }
    for (const Service& v : services)
        if (!v.fd.valid())
            reportBindFailure(v.what, v.proto, v.port, v.env, v.error, helper ? &*helper : nullptr);
}

bool Node::Impl::sendDatagram(DatagramType type, const Name& destination, std::string_view smb,
                              const std::vector<Ipv4>& to) {
    // Shared, so several threads can send at once, while start() and stop() take the mutex
    // exclusively. A descriptor therefore cannot be closed, or its number reused, in the middle of
    // a send.
    std::shared_lock sockets(socketsMutex);
    // Without the service's socket (a sender only), one of its own for this send.
    os::UniqueFd own;
    int fd = dgramFd.get();
    if (fd < 0) {
        // Port 0 lets the system choose a free port. UniqueFd closes the socket when the function
        // returns.
        own.reset(sock::udpSocket({kAnyAddress, 0}));
        fd = own.get();
    }
    if (fd < 0)
        return false;
    sockaddr_in me{};
    socklen_t len = sizeof me;
    // The header must carry the port the socket really has, which for a temporary socket is known
    // only to the system.
    getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
    bool sent = false;
    // Each address gets a datagram of its own, with a new id and the source address that suits
    // that destination. An empty list sends nothing and returns false.
    for (Ipv4 ip : to) {
        Datagram d;
        d.type = type;
        d.flags = kFirstFlag;
        d.id = nextDatagramId();
        d.sourceIp = ourAddressFor(ip);
        d.sourcePort = sock::fromSockaddr(me).port;
        d.source = computer(kWorkstation);
        d.destination = destination;
        d.data = std::string(smb);
        // The send stands left of ||, so it runs for every address. With the operands swapped, the
        // first success would skip the remaining networks. The result is true if at least one send
        // worked.
        sent = sock::sendTo(fd, buildDatagram(d), {ip, cfg().datagramPort}) || sent;
    }
    return sent;
}

// True only when fd has something to report; a timeout, a poll error and the stop signal all give
// false. Stop wins even if data is waiting. The eventfd is not read here, so the single write in
// stop() stays visible to every thread that polls it.
bool Node::Impl::waitReadable(int fd, std::optional<std::chrono::milliseconds> timeout) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd.get(), POLLIN, 0}};
    // Without a timeout poll waits indefinitely (-1). A negative remainder becomes 0, a single
    // look without waiting, since passing it on would also mean forever.
    const int ms = timeout ? static_cast<int>(std::max<std::int64_t>(0, timeout->count())) : -1;
    int n;
    do
        n = poll(fds, 2, ms);
    while (n < 0 && errno == EINTR);
    // Errors and hang-ups count as readable, so the caller's next read meets them instead of
    // waiting on.
    return n > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLERR | POLLHUP));
}

// config_ is declared before impl_ in the class and so is filled first; Impl's constructor already
// reads the names from it. Swapping the two members would break this.
Node::Node(NodeConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>(*this)) {}

// The threads hold references into impl_, so they must be joined before the members are destroyed.
Node::~Node() {
    stop();
}

void Node::start() {
    Impl& i = *impl_;
    if (i.started)
        return;
    // Needed for a start after a stop, which leaves the flag set; the new threads would end at
    // once.
    i.stopping = false;
    i.started = true;
    if (!config_.serve)
        return;
    // Held until the function returns, so a new thread that sends at once, as browserLoop does,
    // waits in sendDatagram until all the sockets are in place.
    std::unique_lock sockets(i.socketsMutex);
    i.wakeFd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!i.wakeFd.valid()) { // nothing could stop the services' threads
        std::perror("wispel: no NetBIOS services");
        return;
    }
    i.bindServices();
    if (i.nameFd.valid())
        i.threads.emplace_back([&i] { i.nameLoop(); });
    if (i.dgramFd.valid())
        i.threads.emplace_back([&i] { i.datagramLoop(); });
    if (i.listenFd.valid())
        i.threads.emplace_back([&i] { i.sessionLoop(); });
    // Does not depend on the datagram port: if that is not bound, sendDatagram opens a temporary
    // socket for each announcement.
    if (config_.announce)
        i.threads.emplace_back([&i] { i.browserLoop(); });
    if (config_.announce && !config_.winsServers.empty())
        i.threads.emplace_back([&i] { i.winsLoop(); });
}

// Order matters here: set the flag, wake the threads, join them, say goodbye on the sockets still
// open, and close those last. A node that is not started returns at once, so a second call does no
// harm.
void Node::stop() {
    Impl& i = *impl_;
    if (!i.started)
        return;
    i.stopping = true;
    if (i.wakeFd.valid())
        eventfd_write(i.wakeFd.get(), 1);
    {
        // browserLoop tests stopping under this mutex. Taking it before notifying keeps the
        // wake-up from falling between that test and the wait, where it would be lost until the
        // next announcement is due.
        std::lock_guard lock(i.browserMutex);
        i.browserWake.notify_all();
    }
    // No lock may be held here: threads on their way out may still need socketsMutex or
    // browserMutex.
    for (auto& t : i.threads)
        t.join();
    i.threads.clear();
    // Must follow the join, or browserLoop could announce the computer again after its goodbye. It
    // must also precede the exclusive lock below, because sendDatagram takes the same mutex
    // shared.
    if (config_.serve && config_.announce)
        i.sendHostAnnouncement(0); // goodbye: the masters drop us at once
    if (config_.serve && config_.announce && !config_.winsServers.empty())
        i.winsRelease();
    // Goes out on the name service socket itself, so it is left out when that port was never
    // bound; this also covers a node that does not serve.
    if (i.nameFd.valid() && config_.announce)
        i.announce(i.nameFd.get(), NameOpcode::Release);
    // Waits for sends from other threads to finish before their descriptor is closed.
    std::unique_lock sockets(i.socketsMutex);
    for (os::UniqueFd* fd : {&i.nameFd, &i.dgramFd, &i.listenFd, &i.wakeFd})
        fd->reset();
    i.started = false;
}

// Tells whether start() was called without a stop() since, not whether a port is open: it is also
// true for a pure sender or when every bind failed.
bool Node::running() const {
    return impl_->started;
}
bool Node::nameServiceBound() const {
    return impl_->nameFd.valid();
}
bool Node::datagramServiceBound() const {
    return impl_->dgramFd.valid();
}
bool Node::sessionServiceBound() const {
    return impl_->listenFd.valid();
}

std::vector<NodeStatusEntry> Node::ownNames() const {
    return {
        {impl_->computer(kWorkstation), kActiveFlag},
        {impl_->computer(kMessenger), kActiveFlag},
        {impl_->group(kWorkstation), kActiveFlag | kGroupFlag},
    };
}

bool Node::acceptsDatagramTo(const Name& d) const {
    for (std::uint8_t s : {kWorkstation, kMessenger})
        if (d.sameAs(impl_->computer(s)) || d.sameAs(impl_->group(s)))
            return true;
    // Compares the text alone, so "*" is accepted with any suffix.
    return d.oem() == "*";
}

bool Node::acceptsSessionTo(const Name& called) const {
    for (std::uint8_t s : {kWorkstation, kMessenger, kServer})
        if (called.sameAs(impl_->computer(s)) || called.sameAs(impl_->group(s)))
            return true;
    // Clients that know only our address call it "*SMBSERVER" or the address
    // itself as a server name.
    static const Name smbserver = Name::fromOem("*SMBSERVER", kServer);
    return called.sameAs(smbserver) ||
           (called.suffix() == kServer && parseIpv4(called.oem()).has_value());
}

WriteStatus Node::writeMailslot(std::string_view target, std::string_view mailslot,
                                std::string_view data) {
    Impl& i = *impl_;
    if (target.empty() || mailslot.empty())
        return WriteStatus::BadTarget;
    std::string smb = smb::buildMailslotWrite({std::string(mailslot), std::string(data)});
    // Checked before any name is looked up, so an oversized message costs no network traffic.
    if (smb.size() + kDatagramOverhead > kMaxDatagram)
        return WriteStatus::TooLong;
    auto result = [](bool ok) { return ok ? WriteStatus::Ok : WriteStatus::NetworkError; };

    if (target == "*")
        return result(
            i.sendDatagram(DatagramType::DirectGroup, i.group(kWorkstation), smb, i.broadcasts()));
    if (auto ip = parseIpv4(target)) {
        if (auto name = i.uniqueNameAt(*ip, {kMessenger, kWorkstation}))
            return result(i.sendDatagram(DatagramType::DirectUnique, *name, smb, {*ip}));
        // The datagram is of the broadcast type and addressed to "*", but it still travels to this
        // one address only.
        return result(i.sendDatagram(DatagramType::Broadcast, Name::wildcard(), smb, {*ip}));
    }
    const std::string targetOem = codepage::ansiToOem(target);
    // Measured after the conversion, because the limit applies to the OEM bytes. A NetBIOS name
    // has 16 bytes, and the last one is the suffix.
    if (targetOem.size() > 15)
        return WriteStatus::BadTarget;
    Name base = Name::fromOem(targetOem, kWorkstation);
    ResolveOptions netbiosOnly = i.resolveOptions();
    // The host resolver knows addresses but not whether a NetBIOS name is a group, and that answer
    // decides the route below.
    netbiosOnly.hostResolver = false;
    // <00> first: computers hold it as a unique name, workgroups as a group.
    auto r = resolveName(base, netbiosOnly);
    if (r && r->group)
        return result(i.sendDatagram(DatagramType::DirectGroup, base, smb, i.broadcasts()));
    if (!r) {
        // Nobody answered the broadcast for <00>: a computer holds <03>
        // beside it, so only the host resolver is asked now, not the LAN
        // a second time.
        ResolveOptions notByBroadcast = i.resolveOptions();
        notByBroadcast.broadcast = false;
        r = resolveName(base.withSuffix(kMessenger), notByBroadcast);
    }
    if (!r || r->addresses.empty())
        return WriteStatus::NameNotFound;
    return result(i.sendDatagram(DatagramType::DirectUnique, base.withSuffix(kMessenger), smb,
                                 {r->addresses.front()}));
}

NameKind Node::nameKind(std::string_view target) {
    if (target == "*")
        return NameKind::Group;
    if (parseIpv4(target))
        return NameKind::Unique;
    const std::string oem = codepage::ansiToOem(target);
    // Names that cannot exist are Unknown without a query, the same result as when nobody answers.
    if (oem.empty() || oem.size() > 15)
        return NameKind::Unknown;
    ResolveOptions netbiosOnly = impl_->resolveOptions();
    netbiosOnly.hostResolver = false;
    auto r = resolveName(Name::fromOem(oem, kWorkstation), netbiosOnly);
    return !r ? NameKind::Unknown : r->group ? NameKind::Group : NameKind::Unique;
}

smb::SendStatus Node::sendMessage(std::string_view recipient, std::string_view from,
                                  std::string_view text) {
    Impl& i = *impl_;
    if (recipient.empty())
        return smb::SendStatus::NameNotFound;
    // The sender's text may be chosen freely, but the session's calling name below is always this
    // computer's.
    std::string fromOem = from.empty() ? i.computer(kWorkstation).oem() : std::string(from);
    Name calling = i.computer(kWorkstation);
    smb::SendOptions so;
    so.port = config_.sessionPort;
    if (auto ip = parseIpv4(recipient)) {
        auto messenger = i.uniqueNameAt(*ip, {kMessenger});
        // Without a <03> name in the node status, the session calls the general "*SMBSERVER", and
        // the message names the recipient by the address as typed.
        Name called = messenger ? *messenger : Name::fromOem("*SMBSERVER", kServer);
        std::string to = messenger ? messenger->oem() : std::string(recipient);
        return smb::sendMessage(*ip, called, calling, fromOem, to, text, so);
    }
    std::string toOem = codepage::ansiToOem(recipient);
    if (toOem.size() > 15)
        return smb::SendStatus::NameNotFound;
    Name called = Name::fromOem(toOem, kMessenger);
    auto r = resolveName(called, i.resolveOptions());
    // A session needs one computer at the other end, so a group name is treated like a name not
    // found.
    if (!r || r->addresses.empty() || r->group)
        return smb::SendStatus::NameNotFound;
    return smb::sendMessage(r->addresses.front(), called, calling, fromOem, toOem, text, so);
}

namespace {
// Guards the two variables below, which settle whether a configuration comes in time.
std::mutex processMutex;
std::optional<NodeConfig> processConfig;
bool processCreated = false;
} // namespace

Node& Node::process() {
    static Node* node = [] {
        NodeConfig c;
        {
            std::lock_guard lock(processMutex);
            // Set under the same lock that reads the configuration: configureProcess either stores
            // its value before this point or returns false, so no accepted configuration is
            // ignored.
            processCreated = true;
            c = processConfig ? *processConfig : NodeConfig::fromPlatform();
        }
        // Never deleted, so references from process() stay valid while the program exits; the exit
        // handler only stops the node.
        auto* n = new Node(std::move(c));
        // Runs before the exit handler is registered. Handlers and static destructors run in
        // reverse order, so statics completed by then are still alive when the node stops.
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
