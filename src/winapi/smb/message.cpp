// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/smb/message.h"

#include "winapi/deadline.h"
#include "winapi/netbios/bytes.h"

#include <algorithm>

namespace smb {
namespace {

using namespace netbios::bytes;

constexpr char kAsciiFormat = 0x04;
constexpr char kDataFormat = 0x01;

// The string must not hold a NUL itself, since takeString ends the field at the first one. "AB"
// becomes the bytes 04 41 42 00.
void putString(std::string& out, std::string_view s) {
    out.push_back(kAsciiFormat);
    out += s;
    out.push_back('\0');
}

// The length counts the text alone, without the three bytes in front of it: "AB" becomes 01 02 00
// 41 42.
void putBlock(std::string& out, std::string_view text) {
    out.push_back(kDataFormat);
    putLe16(out, static_cast<std::uint16_t>(text.size()));
    out += text;
}

// "04 string 00" at the front of b; moves b past it.
std::optional<std::string> takeString(std::string_view& b) {
    if (b.empty() || b[0] != kAsciiFormat)
        return std::nullopt;
    // The search starts behind the format byte, so an empty string (04 00) finds its NUL at 1 and
    // yields an empty result, not a failure.
    std::size_t nul = b.find('\0', 1);
    if (nul == std::string_view::npos)
        return std::nullopt;
    std::string s(b.substr(1, nul - 1));
    b.remove_prefix(nul + 1);
    return s;
}

// "01 length(2) bytes" at the front of b.
std::optional<std::string> takeBlock(std::string_view& b) {
    if (b.size() < 3 || b[0] != kDataFormat)
        return std::nullopt;
    // The size check above guarantees both length bytes, so the dereference holds and the
    // subtraction below cannot wrap.
    std::size_t len = *le16(b, 1);
    if (b.size() - 3 < len)
        return std::nullopt;
    std::string s(b.substr(3, len));
    b.remove_prefix(3 + len);
    return s;
}

std::string request(std::uint8_t command, std::string_view words, std::string_view bytes) {
    Header h;
    h.command = command;
    return buildMessage(h, words, bytes);
}

std::string answer(const Header& req, std::uint32_t status, std::string_view words = {}) {
    return buildMessage(replyHeader(req, status), words, {});
}

} // namespace

std::string buildSendMessage(std::string_view from, std::string_view to, std::string_view text) {
    std::string b;
    putString(b, from);
    putString(b, to);
    putBlock(b, text);
    return request(kSendMessage, {}, b);
}

std::string buildSendStart(std::string_view from, std::string_view to) {
    std::string b;
    putString(b, from);
    putString(b, to);
    return request(kSendStartMb, {}, b);
}

std::string buildSendText(std::uint16_t groupId, std::string_view text) {
    std::string w, b;
    putLe16(w, groupId);
    putBlock(b, text);
    return request(kSendTextMb, w, b);
}

std::string buildSendEnd(std::uint16_t groupId) {
    std::string w;
    putLe16(w, groupId);
    return request(kSendEndMb, w, {});
}

std::optional<SendMessageRequest> parseSendMessage(const Message& m) {
    if (m.header.command != kSendMessage)
        return std::nullopt;
    std::string_view b = m.bytes;
    auto from = takeString(b);
    // Each field is taken only when the one before it was: a failed take leaves b where it stood,
    // and the next field would be read from the wrong place. Bytes left over after the text are
    // ignored.
    auto to = from ? takeString(b) : std::nullopt;
    auto text = to ? takeBlock(b) : std::nullopt;
    if (!text)
        return std::nullopt;
    return SendMessageRequest{*from, *to, *text};
}

std::optional<SendMessageRequest> parseSendStart(const Message& m) {
    if (m.header.command != kSendStartMb)
        return std::nullopt;
    std::string_view b = m.bytes;
    auto from = takeString(b);
    auto to = from ? takeString(b) : std::nullopt;
    if (!to)
        return std::nullopt;
    return SendMessageRequest{*from, *to, {}};
}

std::optional<SendTextRequest> parseSendText(const Message& m) {
    // Message::word gives 0 for a word that is not there, so the size is checked first to tell a
    // missing group id from an id of 0.
    if (m.header.command != kSendTextMb || m.words.size() < 2)
        return std::nullopt;
    std::string_view b = m.bytes;
    auto text = takeBlock(b);
    if (!text)
        return std::nullopt;
    return SendTextRequest{m.word(0), *text};
}

std::optional<std::uint16_t> parseSendEnd(const Message& m) {
    if (m.header.command != kSendEndMb || m.words.size() < 2)
        return std::nullopt;
    return m.word(0);
}

// The session's address and names stay in pending_ and are copied into each delivered message;
// later requests change only from, to and text.
MessageSession::MessageSession(netbios::Ipv4 sourceIp, netbios::Name called, netbios::Name calling,
                               Handler handler)
    : handler_(std::move(handler)) {
    pending_.sourceIp = sourceIp;
    pending_.called = called;
    pending_.calling = calling;
}

// Between frames the session remembers at most one open multi-block message: a start opens it,
// text blocks extend it, an end closes and delivers it. Text or an end without an open message
// gets kStatusInvalidParameter. A malformed request gets the same error and leaves the state as it
// was, so the client can still go on with the open message.
std::optional<std::string> MessageSession::handle(std::string_view frame) {
    auto m = parseMessage(frame);
    if (!m)
        return std::nullopt;
    const Header& h = m->header;
    auto deliver = [&](ReceivedMessage& msg) {
        // This cut matters for single-block messages, whose text comes straight from the frame;
        // multi-block text was already bounded while it was gathered.
        if (msg.text.size() > kMaxMessageText)
            msg.text.resize(kMaxMessageText);
        // A session without a handler answers like one whose handler refused the message.
        return handler_ && handler_(msg) ? kStatusOk : kStatusRequestNotAccepted;
    };
    switch (h.command) {
    case kNegotiate: {
        auto dialects = parseNegotiateRequest(*m);
        if (!dialects)
            return answer(h, kStatusInvalidParameter);
        return buildNegotiateResponse(h, *dialects);
    }
    case kSendMessage: {
        auto r = parseSendMessage(*m);
        if (!r)
            return answer(h, kStatusInvalidParameter);
        // The copy supplies the session's address and names. An open multi-block message is given
        // up undelivered, because the flag is cleared below.
        ReceivedMessage msg = pending_;
        msg.from = r->from;
        msg.to = r->to;
        msg.text = r->text;
        inMultiBlock_ = false;
        return answer(h, deliver(msg));
    }
    case kSendStartMb: {
        auto r = parseSendStart(*m);
        if (!r)
            return answer(h, kStatusInvalidParameter);
        pending_.from = r->from;
        pending_.to = r->to;
        // A second start before an end drops the text gathered so far and takes a new id; the
        // first start of a session gets 1.
        pending_.text.clear();
        inMultiBlock_ = true;
        groupId_ = nextGroupId_++;
        std::string w;
        putLe16(w, groupId_);
        return answer(h, kStatusOk, w);
    }
    case kSendTextMb: {
        auto r = parseSendText(*m);
        if (!r || !inMultiBlock_)
            return answer(h, kStatusInvalidParameter);
        // Clients of servers that give no group id send 0: take any id.
        std::size_t room = kMaxMessageText - std::min(kMaxMessageText, pending_.text.size());
        // With 4000 bytes gathered, room is 96 and a block of 128 adds its first 96. Once the text
        // is full, room is 0 but the block is still answered with success, so the sender carries
        // on to the end request that triggers delivery.
        pending_.text += r->text.substr(0, room);
        return answer(h, kStatusOk);
    }
    case kSendEndMb: {
        if (!parseSendEnd(*m) || !inMultiBlock_)
            return answer(h, kStatusInvalidParameter);
        // The message is closed and its text cleared before the handler runs, so a refused message
        // is not kept either and a repeated end gets an error.
        inMultiBlock_ = false;
        ReceivedMessage msg = pending_;
        pending_.text.clear();
        return answer(h, deliver(msg));
    }
    default:
        return answer(h, kStatusNotSupported);
    }
}

namespace {

using os::Clock;

// The step's wait, cut to what is left of the whole send.
std::chrono::milliseconds within(std::chrono::milliseconds step, Clock::time_point deadline) {
    return std::min(step, os::remaining(deadline));
}

// One request, one answer to the same command with status 0.
SendStatus exchange(netbios::SessionClient& s, std::string_view req, std::uint8_t command,
                    std::chrono::milliseconds timeout, Message* reply = nullptr) {
    auto failed = [&] {
        return s.error() == netbios::SessionError::Timeout ? SendStatus::Unreachable
                                                           : SendStatus::NetworkError;
    };
    if (timeout.count() == 0) // the whole send's time is up
        return SendStatus::Unreachable;
    if (!s.send(req, timeout))
        return failed();
    auto frame = s.receive(timeout);
    if (!frame)
        return failed();
    auto m = parseMessage(*frame);
    // A frame that answers another command or lacks the reply flag ends the exchange; it is not
    // skipped to wait for a better one.
    if (!m || m->header.command != command || !(m->header.flags & kFlagReply))
        return SendStatus::NetworkError;
    // A peer running MessageSession whose handler refuses the message ends up here.
    if (m->header.status != kStatusOk)
        return SendStatus::Rejected;
    if (reply)
        *reply = *m;
    return SendStatus::Ok;
}

} // namespace

SendStatus sendMessage(netbios::Ipv4 peer, const netbios::Name& called,
                       const netbios::Name& calling, std::string_view from, std::string_view to,
                       std::string_view text, const SendOptions& options) {
    // The deadline is fixed once, before connecting, and step works out the wait afresh at each
    // call: with 1000 ms left, a timeout of 2500 ms shrinks to 1000.
    const auto deadline = Clock::now() + options.total;
    auto step = [&] { return within(options.timeout, deadline); };
    netbios::SessionClient s;
    if (!s.open({peer, options.port}, called, calling, within(options.connectTimeout, deadline))) {
        switch (s.error()) {
        case netbios::SessionError::Connect:
        case netbios::SessionError::Timeout:
            return SendStatus::Unreachable;
        case netbios::SessionError::Rejected: // e.g. nobody takes messages there
            return SendStatus::Rejected;
        default:
            return SendStatus::NetworkError;
        }
    }
    if (options.singleBlock) {
        Message neg;
        SendStatus st = exchange(s, buildNegotiateRequest(), kNegotiate, step(), &neg);
        if (st != SendStatus::Ok)
            return st;
        return exchange(s, buildSendMessage(from, to, text), kSendMessage, step());
    }
    Message start;
    SendStatus st = exchange(s, buildSendStart(from, to), kSendStartMb, step(), &start);
    if (st != SendStatus::Ok)
        return st;
    // A peer may accept the start without returning an id; the blocks and the end then carry 0.
    std::uint16_t group = start.words.size() >= 2 ? start.word(0) : 0;
    // A text of 300 bytes goes out as blocks of 128, 128 and 44; an empty one sends no block, just
    // start and end. After a failed block no end follows, so a receiver like MessageSession does
    // not deliver a partial message.
    for (std::size_t at = 0; at < text.size(); at += kBlockSize) {
        st = exchange(s, buildSendText(group, text.substr(at, kBlockSize)), kSendTextMb, step());
        if (st != SendStatus::Ok)
            return st;
    }
    // The answer to the end decides the result, as a receiver like MessageSession asks its handler
    // only then.
    return exchange(s, buildSendEnd(group), kSendEndMb, step());
}

} // namespace smb
