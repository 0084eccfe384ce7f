// SPDX-License-Identifier: GPL-3.0-or-later
// SMB message commands ("net send"): the single-block 0xD0 and the
// multi-block 0xD5/0xD7/0xD6, both as a client and as a receiving server.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/name.h"
#include "winapi/netbios/session.h"
#include "winapi/smb/smb.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace smb {

// The text of one block (0xD0 or 0xD7) is at most this long in our sends.
constexpr std::size_t kBlockSize = 128;
// A received message (all blocks) is cut here.
constexpr std::size_t kMaxMessageText = 4096;

// Requests. from/to/text: OEM bytes. 0xD7 and 0xD6 carry the group id.
std::string buildSendMessage(std::string_view from, std::string_view to, std::string_view text);
std::string buildSendStart(std::string_view from, std::string_view to);
std::string buildSendText(std::uint16_t groupId, std::string_view text);
std::string buildSendEnd(std::uint16_t groupId);

struct SendMessageRequest {
    std::string from, to, text;
};
std::optional<SendMessageRequest> parseSendMessage(const Message& request); // 0xD0
std::optional<SendMessageRequest> parseSendStart(const Message& request);   // 0xD5 (no text)
struct SendTextRequest {
    std::uint16_t groupId = 0;
    std::string text;
};
std::optional<SendTextRequest> parseSendText(const Message& request); // 0xD7
std::optional<std::uint16_t> parseSendEnd(const Message& request);    // 0xD6

// A message that arrived in full.
struct ReceivedMessage {
    std::string from, to, text; // OEM bytes as sent
    netbios::Ipv4 sourceIp = 0;
    netbios::Name called; // session request names
    netbios::Name calling;
};

// One receiving session: answers each SMB frame (negotiate, the message
// commands; anything else gets an error answer) and calls the handler once
// per complete message, before the answer that completes it is sent.
class MessageSession {
public:
    // Return false to answer "request not accepted" (nobody takes messages).
    using Handler = std::function<bool(const ReceivedMessage&)>;
    MessageSession(netbios::Ipv4 sourceIp, netbios::Name called, netbios::Name calling,
                   Handler handler);
    // The answer frame; nothing when the frame is not SMB at all (the session
    // should then be closed).
    std::optional<std::string> handle(std::string_view frame);

private:
    ReceivedMessage pending_;
    bool inMultiBlock_ = false;
    std::uint16_t groupId_ = 0;
    std::uint16_t nextGroupId_ = 1;
    Handler handler_;
};

enum class SendStatus {
    Ok,
    NameNotFound, // the name could not be resolved
    Unreachable,  // no answer: no connection, or nothing back in time
    Rejected,     // the peer refused the session or answered with an error status
    NetworkError, // closed connection, bad answer
};

struct SendOptions {
    bool singleBlock = false; // 0xD0 (after a negotiate) instead of 0xD5/0xD7/0xD6
    std::chrono::milliseconds connectTimeout{2500};
    std::chrono::milliseconds timeout{2500}; // each answer
    std::chrono::milliseconds total{5000};   // the whole send, connect included
    std::uint16_t port = 0;                  // 0 = platform sessionServicePort
};

// Sends `text` from `from` to `to` over one session to `peer`: session request
// to `called` from `calling`, then the blocks of kBlockSize bytes.
SendStatus sendMessage(netbios::Ipv4 peer, const netbios::Name& called,
                       const netbios::Name& calling, std::string_view from, std::string_view to,
                       std::string_view text, const SendOptions& options = {});

} // namespace smb
