/*
 * Hands messages from one local process to another over a Linux abstract Unix socket. send()
 * checks a message, writes it as a short header plus the text, shuts its sending side and waits
 * for a one-line answer. Server runs one thread that takes peers one at a time, checks the peer's
 * user, decodes the request and passes the message to the deliver callback, whose result decides
 * the answer. Both ends apply refusal(). The thread lives from start() to stop(), which own the
 * set-up and closing of its descriptors.
 */
#include "winapi/smb_handover.h"

#include "winapi/deadline.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/platform.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace handover {
namespace {

using os::Clock;
using namespace std::chrono_literals;

constexpr std::string_view kMagic = "WISPEL-SMBMSG 1\n";
constexpr auto kRequestWait = 3s;     // for a peer's whole request
constexpr auto kStrangerWait = 250ms; // for the request of a user who may not hand over
constexpr auto kAnswerWait = 10s;     // for the program's answer, pop-up queue included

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

// Wraps the fixed set in a function, so that run() has one way to ask for the users.
Server::Server(std::set<uid_t> users, Deliver deliver)
    : Server([users = std::move(users)] { return users; }, std::move(deliver)) {}

Server::Server(Users users, Deliver deliver)
    : usersOf_(std::move(users)), deliver_(std::move(deliver)) {}

Server::~Server() {
    stop();
}

bool Server::start(std::string& why, std::string_view socketName) {
    if (listenFd_.valid())
        return true;
    // Non-blocking, so that a peer gone between poll() and accept() cannot
    // hold the thread in accept().
    os::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un a{};
    socklen_t len = abstractAddress(socketName, a);
    if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        listen(fd.get(), 16) != 0) {
        why = errno == EADDRINUSE ? "another program holds it" : std::strerror(errno);
        return false;
    }
    // The thread sleeps in poll() until a peer or stop() comes: no idle wake-ups.
    os::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) {
        why = std::strerror(errno);
        return false;
    }
    // The members are set only after every step has succeeded, and before the thread starts, as
    // run() reads them without a lock. After a failure the locals close themselves and start() may
    // be tried again.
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

// The allowed users are fetched once per start(), on this thread, so a slow account lookup does
// not hold up the caller; later account changes need a stop() and start().
void Server::run() {
    // Linux takes at most 15 bytes for a thread name, which this one fills.
    pthread_setname_np(pthread_self(), "wispel-handover");
    // Peers that come meanwhile wait in the listen queue.
    users_ = usersOf_();
    for (;;) {
        pollfd p[2] = {{listenFd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before accepting, so stop() wins over queued peers. The eventfd is not read here,
        // so it stays readable and a wake-up during serve() is still seen on the next round.
        if (p[1].revents)
            return;
        os::UniqueFd fd(accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) {
            // Out of descriptors: the peer stays queued; look again shortly
            // rather than spin on a socket that stays readable.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                poll(&p[1], 1, 100);
            continue;
        }
        serve(fd.get());
    }
}

void Server::serve(int fd) {
    auto answer = [&](std::string_view text) { netbios::sock::sendAll(fd, text, 1s); };
    // The peer's user is known from the connection on: a stranger, who might
    // send nothing at all, is not waited for and cannot hold the service.
    auto user = peerUser(fd);
    const bool allowed = user && users_.count(*user);
    const auto deadline = Clock::now() + (allowed ? kRequestWait : kStrangerWait);
    // The request is read in any case: closing on unread bytes would throw
    // the answer away on the peer's side.
    std::string request;
    bool whole = readAll(fd, request, kMaxRequest, deadline);
    // A peer without permission gets this answer whatever it sent, and its request is not decoded.
    if (!allowed) {
        answer("ERROR this user may not hand messages over\n");
        return;
    }
    if (!whole) {
        answer("ERROR the request did not come in time\n");
        return;
    }
    std::string why;
    auto message = decodeRequest(request, why);
    if (!message) {
        answer("ERROR " + why + "\n");
        return;
    }
    // deliver_ runs on this thread, so the next peer waits until it returns.
    answer(deliver_(*message) ? "OK\n" : "ERROR the program's message queue is full\n");
}

std::string send(const Message& message, std::optional<uid_t> wantedUser,
                 std::string_view socketName) {
    if (std::string why = refusal(message); !why.empty())
        return why;
    os::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return std::strerror(errno);
    sockaddr_un a{};
    socklen_t len = abstractAddress(socketName, a);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), len) != 0)
        return errno == ECONNREFUSED ? "Wispel does not run on this computer"
                                     : std::string("cannot reach Wispel: ") + std::strerror(errno);
    // Done before any text goes out: an abstract name has no file permissions, so a process of
    // another user may hold it.
    if (wantedUser) {
        auto server = peerUser(fd.get());
        if (!server || *server != *wantedUser)
            return "the program on the hand-over socket runs as another user";
    }
    const auto deadline = Clock::now() + kAnswerWait;
    std::string reply;
    // A refusal may come before the whole request went out: read it anyway.
    if (netbios::sock::sendAll(fd.get(), encodeRequest(message), os::remaining(deadline)))
        shutdown(fd.get(), SHUT_WR);
    // shutdown() above is what tells the server that the request is complete. The wait for the
    // answer uses what the sending left of the same deadline.
    bool answered = readAll(fd.get(), reply, 256, deadline);
    fd.reset();
    if (!answered)
        return "Wispel did not answer";
    if (reply == "OK\n")
        return {};
    // "ERROR " and the line feed take 7 bytes, so a longer reply has a reason in it: "ERROR x\n"
    // has 8 and gives "x".
    if (reply.rfind("ERROR ", 0) == 0 && reply.size() > 7 && reply.back() == '\n')
        return "Wispel refused the message: " + reply.substr(6, reply.size() - 7);
    return "Wispel gave no valid answer";
}

} // namespace handover
