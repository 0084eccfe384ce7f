// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/smb_handover.h"

#include "winapi/deadline.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace handover {
namespace {

using os::Clock;
using namespace std::chrono_literals;

constexpr std::string_view kMagic = "WISPEL-SMBMSG 1\n";
constexpr auto kRequestWait = 3s;     // for a peer's whole request
constexpr auto kStrangerWait = 250ms; // for the request of a user who may not hand over
constexpr int kBacklog = 256;
// Peers served at once; those over the bound are answered and closed at
// once. Strangers have a share of their own, so they never crowd out smbd.
constexpr std::ptrdiff_t kMaxAllowedPeers = 32;
constexpr std::ptrdiff_t kMaxStrangers = 16;

void answer(int fd, std::string_view text) {
    // A few bytes on a fresh socket: they fit its buffer, so nothing waits.
    ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; a stray continuation byte such as 0x80 fits no
        // pattern and gives 0.
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        if (n == 0 || i + n > s.size())
            return false;
        // The mask strips the length bits. For C3 A9, n is 2, C3 & 1F is 3, and (3 << 6) | 0x29
        // makes 0xE9.
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast rejects overlong forms: C0 80 decodes to 0, below the 0x80 that a two-byte
        // sequence must reach. Surrogates and values past 0x10FFFF are not valid in UTF-8 either.
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

std::string nameRefusal(const char* what, std::string_view name) {
    if (name.empty())
        return std::string("no ") + what;
    if (name.size() > kMaxName)
        return std::string(what) + " longer than " + std::to_string(kMaxName) + " bytes";
    // A line feed in a name would end its header line early and break the format encodeRequest()
    // writes.
    for (char ch : name)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            return std::string(what) + " holds a control character";
    if (!validUtf8(name))
        return std::string(what) + " is not UTF-8";
    return {};
}

// An abstract socket's name is every byte the length covers, so the length must stop where the
// name ends; counting trailing zeros would give another address. Server and client both come
// through here, so a name too long for sun_path is cut alike on both sides.
socklen_t abstractAddress(std::string_view name, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    const std::size_t n = std::min(name.size(), sizeof a.sun_path - 1);
    std::memcpy(a.sun_path + 1, name.data(), n); // sun_path[0] = 0: abstract
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// The kernel supplies these credentials, so they do not depend on anything the peer sends. They
// date from connect() for a client and from listen() for a server.
std::optional<uid_t> peerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred.uid;
}

// Reads until the peer shuts its side, at most limit + 1 bytes (one too many
// tells that it was too long); false when the deadline passes first.
bool readAll(int fd, std::string& out, std::size_t limit, Clock::time_point deadline) {
    char buf[4096];
    while (out.size() <= limit) {
        if (!netbios::sock::waitReadable(fd, os::remaining(deadline)))
            return false;
        // MSG_DONTWAIT keeps a blocking socket, such as the one in send(), from waiting past the
        // deadline if the reported data is not there after all.
        ssize_t n = recv(fd, buf, std::min(sizeof buf, limit + 1 - out.size()), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return n == 0;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Takes "key: value\n" off the front of rest.
std::optional<std::string> field(std::string_view& rest, std::string_view key) {
    const std::size_t eol = rest.find('\n');
    if (eol == std::string_view::npos || rest.substr(0, key.size()) != key ||
        rest.substr(key.size(), 2) != ": ")
        return std::nullopt;
    // For "from: Ann\n" eol is 9, so 9 - 4 - 2 = 3 bytes are copied from offset 6.
    std::string value(rest.substr(key.size() + 2, eol - key.size() - 2));
    rest.remove_prefix(eol + 1);
    return value;
}

} // namespace

// Returns the first rule the message breaks, or an empty string if it may pass. Empty text is
// allowed, an empty name is not.
std::string refusal(const Message& m) {
    if (std::string why = nameRefusal("sender", m.from); !why.empty())
        return why;
    if (std::string why = nameRefusal("recipient", m.to); !why.empty())
        return why;
    if (m.text.size() > kMaxText)
        return "text longer than " + std::to_string(kMaxText) + " bytes";
    if (m.text.find('\0') != std::string::npos)
        return "text holds a NUL byte";
    if (!validUtf8(m.text))
        return "text is not UTF-8";
    return {};
}

std::string encodeRequest(const Message& m) {
    std::string out(kMagic);
    out +=
        "from: " + m.from + "\nto: " + m.to + "\nlength: " + std::to_string(m.text.size()) + "\n\n";
    return out + m.text;
}

std::optional<Message> decodeRequest(std::string_view bytes, std::string& why) {
    if (bytes.size() > kMaxRequest) {
        why = "request too long";
        return std::nullopt;
    }
    if (bytes.substr(0, kMagic.size()) != kMagic) {
        why = "not a hand-over request";
        return std::nullopt;
    }
    std::string_view rest = bytes.substr(kMagic.size());
    Message m;
    auto from = field(rest, "from");
    auto to = from ? field(rest, "to") : std::nullopt;
    auto length = to ? field(rest, "length") : std::nullopt;
    // At most six digits and nothing else, so std::stoul() below can neither throw nor overflow.
    // The '\n' left in front of rest is the blank line that ends the header.
    if (!length || length->empty() || length->size() > 6 ||
        length->find_first_not_of("0123456789") != std::string::npos || rest.empty() ||
        rest[0] != '\n') {
        why = "malformed request header";
        return std::nullopt;
    }
    rest.remove_prefix(1);
    if (std::stoul(*length) != rest.size()) {
        why = "text length does not match";
        return std::nullopt;
    }
    m.from = *from;
    m.to = *to;
    m.text = std::string(rest);
    // Checked again on this side, since a peer need not have used send().
    why = refusal(m);
    if (!why.empty())
        return std::nullopt;
    return m;
}

std::string guestAccountFromSmbConf(const std::string& text) {
    std::string guest = platform::smbConfGlobal(text, "guest account");
    return guest.empty() ? "nobody" : guest;
}

std::set<uid_t> allowedUsers() {
    std::set<uid_t> users{getuid()};
    const std::string guest = guestAccountFromSmbConf(platform::config().smbConf);
    // The reentrant form: this runs on the server's thread, beside the GUI's.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The buffer doubles from 16 KiB while the entry does not fit, with a last try at 1 MiB. An
    // unknown account or a failed lookup leaves found null, and then only the program's own user
    // is allowed.
    while (getpwnam_r(guest.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found)
        users.insert(found->pw_uid);
    return users;
}

std::string socketName(uid_t user, std::string_view prefix) {
    return std::string(prefix) + "-" + std::to_string(user);
}

struct Server::Peer {
    os::UniqueFd fd;
    bool allowed = false;
    Clock::time_point deadline;
    std::string request;
};

// Wraps the fixed set in a function, so that run() has one way to ask for the users.
Server::Server(std::set<uid_t> users, Deliver deliver)
    : Server([users = std::move(users)] { return users; }, std::move(deliver)) {}

Server::Server(Users users, Deliver deliver)
    : usersOf_(std::move(users)), deliver_(std::move(deliver)) {}

Server::~Server() {
    stop();
}

bool Server::start(std::string& why, std::string_view prefix) {
    if (listenFd_.valid())
        return true;
    // Non-blocking, so that a peer gone between poll() and accept() cannot
    // hold the thread in accept().
    os::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un a{};
    socklen_t len = abstractAddress(socketName(getuid(), prefix), a);
    if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        listen(fd.get(), kBacklog) != 0) {
        why = errno == EADDRINUSE ? "another program holds it" : std::strerror(errno);
        return false;
    }
    // The thread sleeps in poll() until a peer or stop() comes: no idle wake-ups.
    os::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) {
        why = std::strerror(errno);
        return false;
    }
    listenFd_ = std::move(fd);
    wakeFd_ = std::move(wake);
    thread_ = std::thread([this] { run(); });
    return true;
}

// The order is wake, join, close, because the thread uses both descriptors until it ends. A peer
// being served is finished first. deliver_ runs on that thread and must not call this, or the
// thread would join itself.
void Server::stop() {
    if (!listenFd_.valid())
        return;
    eventfd_write(wakeFd_.get(), 1);
    thread_.join();
    listenFd_.reset();
    wakeFd_.reset();
}

void Server::run() {
    pthread_setname_np(pthread_self(), "wispel-handover");
    // Peers that come meanwhile wait in the listen queue.
    users_ = usersOf_();
    std::vector<Peer> peers;
    peers.reserve(kMaxAllowedPeers + kMaxStrangers);
    std::vector<pollfd> p;
    bool listenPaused = false; // out of descriptors: the listen queue waits a little
    for (;;) {
        p.assign({{wakeFd_.get(), POLLIN, 0}, {listenPaused ? -1 : listenFd_.get(), POLLIN, 0}});
        auto next = Clock::time_point::max();
        for (const Peer& peer : peers) {
            p.push_back({peer.fd.get(), POLLIN, 0});
            next = std::min(next, peer.deadline);
        }
        int timeout = -1;
        if (listenPaused)
            timeout = 100;
        if (next != Clock::time_point::max()) {
            const int left = static_cast<int>(os::remaining(next).count()) + 1;
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        const int ready = poll(p.data(), p.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && p[0].revents)
            return;
        listenPaused = false;
        // Each peer reads what came; one whose request is whole, or whose
        // time is up, gets its answer and goes.
        const auto now = Clock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            const short events = ready > 0 ? p[i + 2].revents : 0;
            bool done = false, whole = false;
            if (events) {
                char buf[4096];
                const std::size_t room = kMaxRequest + 1 - peer.request.size();
                ssize_t n = recv(peer.fd.get(), buf, std::min(sizeof buf, room), MSG_DONTWAIT);
                if (n > 0)
                    peer.request.append(buf, static_cast<std::size_t>(n));
                // One byte over the limit tells that it was too long.
                if (n == 0 || peer.request.size() > kMaxRequest)
                    done = whole = true;
                else if (n < 0 && errno != EINTR && errno != EAGAIN)
                    done = true;
            }
            if (!done && now >= peer.deadline)
                done = true;
            if (done) {
                finish(peer, whole);
                peer.fd.reset();
            }
        }
        std::erase_if(peers, [](const Peer& peer) { return !peer.fd.valid(); });
        if (ready > 0 && p[1].revents)
            listenPaused = !acceptPeers(peers);
    }
}

bool Server::acceptPeers(std::vector<Peer>& peers) {
    // The whole listen queue is taken at once, so that a flood of silent
    // peers cannot keep a wanted one waiting there.
    for (int taken = 0; taken < kBacklog; ++taken) {
        os::UniqueFd fd(accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // Out of descriptors: the peers stay queued; run() looks again
        // shortly rather than spin on a socket that stays readable.
        if (!fd.valid())
            return !(errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
        // The peer's user is known from the connection on: a stranger, who
        // might send nothing at all, is not waited for long.
        auto user = peerUser(fd.get());
        const bool allowed = user && users_.count(*user);
        const auto held = std::count_if(peers.begin(), peers.end(),
                                        [&](const Peer& p) { return p.allowed == allowed; });
        if (held >= (allowed ? kMaxAllowedPeers : kMaxStrangers)) {
            answer(fd.get(), allowed ? "ERROR too many hand-overs at once\n"
                                     : "ERROR this user may not hand messages over\n");
            continue;
        }
        peers.push_back(
            {std::move(fd), allowed, Clock::now() + (allowed ? kRequestWait : kStrangerWait), {}});
    }
    return true;
}

void Server::finish(Peer& peer, bool whole) {
    // A stranger's request was read only so that closing on unread bytes
    // does not throw the answer away on the peer's side.
    if (!peer.allowed) {
        answer(peer.fd.get(), "ERROR this user may not hand messages over\n");
        return;
    }
    if (!whole) {
        answer(peer.fd.get(), "ERROR the request did not come in time\n");
        return;
    }
    std::string why;
    auto message = decodeRequest(peer.request, why);
    if (!message) {
        answer(peer.fd.get(), "ERROR " + why + "\n");
        return;
    }
    answer(peer.fd.get(),
           deliver_(*message) ? "OK\n" : "ERROR the program's message queue is full\n");
}

namespace {

// A description of the user for the messages of the hand-over program.
std::string userLabel(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    return found ? std::string(found->pw_name) : "uid " + std::to_string(uid);
}

enum class Reached { Yes, NoListener, Failed };

// Connects to the abstract name within the deadline; a full listen queue is
// tried again until then.
Reached connectTo(const std::string& name, os::UniqueFd& out, Clock::time_point deadline,
                  std::string& why) {
    os::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        why = std::strerror(errno);
        return Reached::Failed;
    }
    sockaddr_un a{};
    socklen_t len = abstractAddress(name, a);
    for (;;) {
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), len) == 0)
            break;
        if (errno == ECONNREFUSED || errno == ENOENT)
            return Reached::NoListener;
        if (errno != EAGAIN && errno != EINTR) {
            why = std::string("cannot reach Wispel: ") + std::strerror(errno);
            return Reached::Failed;
        }
        if (Clock::now() >= deadline) {
            why = "Wispel did not take the connection in time";
            return Reached::Failed;
        }
        std::this_thread::sleep_for(5ms);
    }
    out = std::move(fd);
    return Reached::Yes;
}

// The users whose names under `prefix` some socket of this network
// namespace is bound to, as the kernel lists them; at most a few hundred.
std::set<uid_t> listedUsers(std::string_view prefix) {
    std::set<uid_t> users;
    std::FILE* f = std::fopen("/proc/net/unix", "re");
    if (!f)
        return users;
    const std::string mark = " @" + std::string(prefix) + "-";
    char line[512];
    while (users.size() < 256 && std::fgets(line, sizeof line, f)) {
        std::string_view l(line);
        if (!l.empty() && l.back() == '\n')
            l.remove_suffix(1);
        const std::size_t at = l.find(mark);
        if (at == std::string_view::npos)
            continue;
        std::string_view digits = l.substr(at + mark.size());
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos ||
            (digits.size() > 1 && digits[0] == '0'))
            continue;
        const unsigned long uid = std::stoul(std::string(digits));
        if (uid < static_cast<uid_t>(-1))
            users.insert(static_cast<uid_t>(uid));
    }
    std::fclose(f);
    return users;
}

// Sends on a connection whose listener was checked; the answer's error.
std::string exchange(int fd, const Message& message, Clock::time_point deadline) {
    std::string reply;
    // A refusal may come before the whole request went out: read it anyway.
    if (netbios::sock::sendAll(fd, encodeRequest(message), os::remaining(deadline)))
        shutdown(fd, SHUT_WR);
    if (!readAll(fd, reply, 256, deadline))
        return "Wispel did not answer in time";
    if (reply == "OK\n")
        return {};
    if (reply.rfind("ERROR ", 0) == 0 && reply.size() > 7 && reply.back() == '\n')
        return "Wispel refused the message: " + reply.substr(6, reply.size() - 7);
    return "Wispel gave no valid answer";
}

} // namespace

std::string send(const Message& message, std::optional<uid_t> user, std::string_view prefix) {
    if (std::string why = refusal(message); !why.empty())
        return why;
    const auto deadline = Clock::now() + kSendWait;
    std::set<uid_t> candidates;
    if (user)
        candidates.insert(*user);
    else
        candidates = listedUsers(prefix);
    // Every name is checked before anything is sent: a name held by another
    // user than its own may be kept from the program it is for.
    os::UniqueFd chosen;
    std::vector<std::string> running;
    for (uid_t candidate : candidates) {
        os::UniqueFd fd;
        std::string why;
        switch (connectTo(socketName(candidate, prefix), fd, deadline, why)) {
        case Reached::NoListener:
            continue;
        case Reached::Failed:
            return why;
        case Reached::Yes:
            break;
        }
        auto server = peerUser(fd.get());
        if (!server || *server != candidate)
            return "the hand-over socket of " + userLabel(candidate) + " is held by " +
                   (server ? userLabel(*server) : std::string("an unknown user")) +
                   ", not by Wispel";
        running.push_back(userLabel(candidate));
        chosen = std::move(fd);
    }
    if (running.empty())
        return user ? "Wispel of " + userLabel(*user) + " does not run on this computer"
                    : "Wispel does not run on this computer";
    if (running.size() > 1) {
        std::string list;
        for (const std::string& name : running)
            list += (list.empty() ? "" : ", ") + name;
        return "Wispel runs for several users (" + list + "); name one with -u USER";
    }
    return exchange(chosen.get(), message, deadline);
}

} // namespace handover
