// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/session.h"

#include "winapi/deadline.h"
#include "winapi/netbios/bytes.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/platform.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace netbios {

using namespace bytes;

namespace {

// Why a read that did not get its bytes ended.
SessionError readError(sock::ReadResult r) {
    // Closed also stands for a failed socket, because recvExact reports both the same way. Callers
    // pass only results other than Ok.
    return r == sock::ReadResult::Timeout ? SessionError::Timeout : SessionError::Closed;
}

} // namespace

// The payload must not exceed kMaxSessionPayload. The header keeps only 17 bits of the size while
// the whole payload is appended, so a longer one would make the peer lose track of where packets
// start. send() checks this beforehand.
std::string buildSessionPacket(SessionPacketType type, std::string_view payload) {
    std::string out;
    out.push_back(static_cast<char>(type));
    // Bit 16 of the length travels in the flags byte: 0x12345 bytes give flags 0x01 here and
    // 0x2345 in the next two bytes.
    out.push_back(static_cast<char>(payload.size() >> 16 & 0x01));
    putBe16(out, static_cast<std::uint16_t>(payload.size() & 0xFFFF));
    out += payload;
    return out;
}

std::optional<SessionHeader> parseSessionHeader(std::string_view h) {
    if (h.size() < 4)
        return std::nullopt;
    std::uint8_t type = u8(h, 0), flags = u8(h, 1);
    // Only bit 0 carries length; any of the other seven bits set rejects the header.
    if ((flags & 0xFE) != 0)
        return std::nullopt;
    switch (type) {
    case 0x00:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x85:
        break;
    default:
        return std::nullopt;
    }
    // The size check above guarantees that bytes 2 and 3 exist. Flags 0x01 with 0x2345 give
    // 0x12345.
    std::size_t length = static_cast<std::size_t>(flags & 1) << 16 | *be16(h, 2);
    return SessionHeader{static_cast<SessionPacketType>(type), length};
}

// The called name goes first; parseSessionRequest reads them back in this order.
std::string buildSessionRequest(const Name& called, const Name& calling) {
    return buildSessionPacket(SessionPacketType::Request, encodeName(called) + encodeName(calling));
}

// One offset serves both decodes. Bytes left after the second name are not examined.
std::optional<SessionRequest> parseSessionRequest(std::string_view payload) {
    std::size_t at = 0;
    auto called = decodeName(payload, at);
    if (!called)
        return std::nullopt;
    auto calling = decodeName(payload, at);
    if (!calling)
        return std::nullopt;
    return SessionRequest{*called, *calling};
}

void SessionClient::close() {
    fd_.reset();
}

bool SessionClient::open(Endpoint peer, const Name& called, const Name& calling,
                         std::chrono::milliseconds timeout) {
    // A previous session ends here, so a failed open always leaves the client closed.
    close();
    error_ = SessionError::None;
    rejectCode_ = 0;
    // One deadline for the connect, the request and the whole answer.
    auto deadline = os::Clock::now() + timeout;
    if (peer.port == 0)
        peer.port = platform::config().sessionServicePort;
    // Non-blocking, so that connect returns at once and the wait for it can be held to the
    // deadline.
    os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        error_ = SessionError::Connect;
        return false;
    }
    int on = 1;
    // The result is ignored: the session works without the option, only small frames may then be
    // delayed.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a = sock::toSockaddr(peer);
    int r = connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (r != 0 && errno != EINPROGRESS) {
        error_ = SessionError::Connect;
        return false;
    }
    if (r != 0) {
        // A socket also turns writable when its connect fails, so SO_ERROR has to tell the two
        // apart. Running out of time here is reported as Connect, not Timeout.
        int err = 0;
        socklen_t len = sizeof err;
        if (!sock::waitWritable(fd.get(), os::remaining(deadline)) ||
            getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            error_ = SessionError::Connect;
            return false;
        }
    }
    // Up to this point the local fd closes itself on return. From here on the member owns the
    // socket, so every failure path must call close().
    fd_ = std::move(fd);
    // sendAll gives no reason for a failure, so a request that could not be sent in time also ends
    // as Closed.
    if (!sock::sendAll(fd_.get(), buildSessionRequest(called, calling), os::remaining(deadline))) {
        close();
        error_ = SessionError::Closed;
        return false;
    }
    std::string header, payload;
    auto got = sock::recvExact(fd_.get(), 4, header, os::remaining(deadline));
    auto h = got == sock::ReadResult::Ok ? parseSessionHeader(header) : std::nullopt;
    // The answer's payload is read for every type, so that the next receive() starts at a header.
    // One announcing more than 64 bytes is not read at all and ends as a Protocol error below.
    if (h && h->length <= 64)
        got = sock::recvExact(fd_.get(), h->length, payload, os::remaining(deadline));
    // The read result is looked at first, because a failed header read leaves h empty as well and
    // would otherwise pass for a Protocol error.
    if (got != sock::ReadResult::Ok || !h || h->length > 64) {
        error_ = got != sock::ReadResult::Ok ? readError(got) : SessionError::Protocol;
        close();
        return false;
    }
    switch (h->type) {
    case SessionPacketType::Positive:
        return true;
    case SessionPacketType::Negative:
        error_ = SessionError::Rejected;
        // A refusal without a code byte still gives rejectCode() a value that is not zero.
        rejectCode_ = payload.empty() ? kUnspecifiedError : u8(payload, 0);
        break;
    case SessionPacketType::Retarget:
        error_ = SessionError::Retargeted;
        break;
    default:
        error_ = SessionError::Protocol;
    }
    close();
    return false;
}

bool SessionClient::send(std::string_view frame, std::chrono::milliseconds timeout) {
    // error_ keeps its earlier value here, so it still tells why the session ended.
    if (!fd_.valid())
        return false;
    // Nothing has been sent yet, so the session stays open and usable after TooLarge.
    if (frame.size() > kMaxSessionPayload) {
        error_ = SessionError::TooLarge;
        return false;
    }
    // Part of the packet may already be out when this fails. Another packet would then land in the
    // middle of it, so the session cannot go on.
    if (!sock::sendAll(fd_.get(), buildSessionPacket(SessionPacketType::Message, frame), timeout)) {
        error_ = SessionError::Closed;
        close();
        return false;
    }
    return true;
}

std::optional<std::string> SessionClient::receive(std::chrono::milliseconds timeout,
                                                  std::size_t maxFrame) {
    // One deadline for the header and the payload of every frame read.
    auto deadline = os::Clock::now() + timeout;
    // Every failure inside returns, so the loop condition only fails when there was no open
    // session on entry.
    while (fd_.valid()) {
        std::string header, payload;
        auto got = sock::recvExact(fd_.get(), 4, header, os::remaining(deadline));
        // A timeout closes the session too: some header bytes may have been consumed, and a later
        // call would start reading in the wrong place.
        if (got != sock::ReadResult::Ok) {
            error_ = readError(got);
            close();
            return std::nullopt;
        }
        auto h = parseSessionHeader(header);
        // The limit is tested before the payload is read, so an oversized length reserves no
        // memory. The unread payload would be taken for the next header, hence the close.
        if (!h || h->length > maxFrame) {
            error_ = h ? SessionError::TooLarge : SessionError::Protocol;
            close();
            return std::nullopt;
        }
        got = sock::recvExact(fd_.get(), h->length, payload, os::remaining(deadline));
        if (got != sock::ReadResult::Ok) {
            error_ = readError(got);
            close();
            return std::nullopt;
        }
        // Its payload, if any, has been consumed by now. The deadline is not restarted, so a peer
        // sending only keep-alives cannot prolong the call.
        if (h->type == SessionPacketType::KeepAlive)
            continue;
        if (h->type != SessionPacketType::Message) {
            error_ = SessionError::Protocol;
            close();
            return std::nullopt;
        }
        return payload;
    }
    return std::nullopt;
}

} // namespace netbios
