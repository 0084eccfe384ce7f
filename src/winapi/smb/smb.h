// SPDX-License-Identifier: GPL-3.0-or-later
// SMB1: the 32-byte header, the mailslot write transaction and the
// negotiate exchange. Multi-byte SMB fields are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smb {

constexpr std::size_t kHeaderSize = 32;

enum Command : std::uint8_t {
    kNegotiate = 0x72,
    kTransaction = 0x25,
    kSendMessage = 0xD0,
    kSendStartMb = 0xD5,
    kSendEndMb = 0xD6,
    kSendTextMb = 0xD7,
};

// FLAGS bit 7: a reply. FLAGS2 bit 14: NT status codes.
constexpr std::uint8_t kFlagReply = 0x80;
constexpr std::uint16_t kFlags2NtStatus = 0x4000;

// NT status codes our server answers with.
constexpr std::uint32_t kStatusOk = 0x00000000;
constexpr std::uint32_t kStatusInvalidParameter = 0xC000000D;
constexpr std::uint32_t kStatusNotSupported = 0xC00000BB;
constexpr std::uint32_t kStatusRequestNotAccepted = 0xC00000D0;

struct Header {
    std::uint8_t command = 0;
    std::uint32_t status = 0;
    std::uint8_t flags = 0;
    std::uint16_t flags2 = 0;
    std::uint16_t pidHigh = 0;
    std::uint16_t tid = 0;
    std::uint16_t pid = 0;
    std::uint16_t uid = 0;
    std::uint16_t mid = 0;
};

// A parsed SMB: header, parameter words and data bytes, all bounded by the
// frame (WordCount and ByteCount checked against its length).
struct Message {
    Header header;
    std::string words;                           // 2 * WordCount bytes
    std::string bytes;                           // ByteCount bytes
    std::uint16_t word(std::size_t index) const; // 0 beyond the words
};

std::optional<Message> parseMessage(std::string_view frame);
std::string buildMessage(const Header& header, std::string_view words, std::string_view bytes);
// The header of our answer to `request`: reply flag, NT status, same IDs.
Header replyHeader(const Header& request, std::uint32_t status);

// --- mailslot write (SMB_COM_TRANSACTION, setup 1 = write, priority, class 2) ---

struct MailslotWrite {
    std::string mailslot; // "\MAILSLOT\MESSNGR", bytes as sent
    std::string data;
    std::uint16_t priority = 1;
    std::uint16_t mailslotClass = 2;
};

// Laid out as Windows and Samba send it: no parameters, data right after the
// name, offsets counted from the SMB header.
std::string buildMailslotWrite(const MailslotWrite& write);
// Checked: a transaction with a mailslot write setup, a NUL-terminated name,
// and ParameterOffset/DataOffset/DataCount inside the message; DataCount may
// be less than TotalDataCount (the rest is lost in a datagram).
std::optional<MailslotWrite> parseMailslotWrite(std::string_view smb);

// --- negotiate ---

// Request offering "NT LM 0.12" (and the older dialects given).
std::string buildNegotiateRequest(const std::vector<std::string>& dialects = {"NT LM 0.12"});
// The dialect strings of a request; nothing when it is not one.
std::optional<std::vector<std::string>> parseNegotiateRequest(const Message& request);
// The answer to a request offering `dialects`: "NT LM 0.12" where offered,
// with the 17-word NT answer, else "PC NETWORK PROGRAM 1.0" with the one-word
// core answer; dialect index 0xFFFF when neither is offered.
std::string buildNegotiateResponse(const Header& request, const std::vector<std::string>& dialects);
// The dialect index of an answer; nothing when it is not one.
std::optional<std::uint16_t> parseNegotiateResponse(std::string_view frame);

} // namespace smb
