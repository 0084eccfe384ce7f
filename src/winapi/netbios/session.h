// SPDX-License-Identifier: GPL-3.0-or-later
// Session service (TCP 139): the framing, the session request, and a client.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/name.h"
#include "winapi/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netbios {

enum class SessionPacketType : std::uint8_t {
    Message = 0x00,
    Request = 0x81,
    Positive = 0x82,
    Negative = 0x83,
    Retarget = 0x84,
    KeepAlive = 0x85,
};

// Codes of a negative session response.
constexpr std::uint8_t kNotListeningOnCalled = 0x80;
constexpr std::uint8_t kCalledNameNotPresent = 0x82;
constexpr std::uint8_t kInsufficientResources = 0x83;
constexpr std::uint8_t kUnspecifiedError = 0x8F;

// The length field has 17 bits.
constexpr std::size_t kMaxSessionPayload = 0x1FFFF;

// 4-byte header: type, flags (bit 0 = length bit 16), length (16 bits).
std::string buildSessionPacket(SessionPacketType type, std::string_view payload);
// Length of the payload announced by a 4-byte header; nothing for an unknown
// type or reserved flag bits.
struct SessionHeader {
    SessionPacketType type;
    std::size_t length;
};
std::optional<SessionHeader> parseSessionHeader(std::string_view header4);

std::string buildSessionRequest(const Name& called, const Name& calling);
struct SessionRequest {
    Name called;
    Name calling;
};
std::optional<SessionRequest> parseSessionRequest(std::string_view payload);

enum class SessionError {
    None,
    Connect,    // no TCP connection (refused, unreachable, timeout)
    Rejected,   // negative session response; see rejectCode()
    Retargeted, // the peer pointed elsewhere (not followed)
    Timeout,    // no answer in time
    Closed,     // the peer closed the connection
    Protocol,   // an answer that makes no sense
    TooLarge,   // frame larger than the limit
};

// One NetBIOS session to a peer. Every call is bounded by the timeout given.
class SessionClient {
public:
    SessionClient() = default;
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    // Connects and sends the session request; true on a positive response.
    // port 0 = platform sessionServicePort.
    bool open(Endpoint peer, const Name& called, const Name& calling,
              std::chrono::milliseconds timeout);
    // One SMB frame out, one frame back (keep-alives are skipped).
    bool send(std::string_view frame, std::chrono::milliseconds timeout);
    std::optional<std::string> receive(std::chrono::milliseconds timeout,
                                       std::size_t maxFrame = 65536);
    void close();

    bool isOpen() const { return fd_.valid(); }
    SessionError error() const { return error_; }
    std::uint8_t rejectCode() const { return rejectCode_; }

private:
    os::UniqueFd fd_;
    SessionError error_ = SessionError::None;
    std::uint8_t rejectCode_ = 0;
};

} // namespace netbios
