// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/smb/smb.h"

#include "winapi/netbios/bytes.h"

namespace smb {
namespace {

using namespace netbios::bytes;

constexpr std::uint8_t kSetupMailslotWrite = 1;
constexpr std::size_t kTransactionWords = 14; // before the setup words

} // namespace

// Reads as 0 when the word lies outside the message, so callers must check the size of words
// wherever 0 is also a valid value.
std::uint16_t Message::word(std::size_t index) const {
    auto v = le16(words, index * 2);
    return v ? *v : 0;
}

std::optional<Message> parseMessage(std::string_view f) {
    // The smallest message is a header, a word count of 0 and a two-byte byte count of 0. This
    // check also makes the fixed-offset reads below valid, which is why their results are
    // dereferenced untested.
    if (f.size() < kHeaderSize + 3 || f.substr(0, 4) != std::string_view("\xFFSMB", 4))
        return std::nullopt;
    Message m;
    m.header.command = u8(f, 4);
    m.header.status = *le32(f, 5);
    m.header.flags = u8(f, 9);
    m.header.flags2 = *le16(f, 10);
    m.header.pidHigh = *le16(f, 12);
    // Bytes 14 to 23 are passed over; buildMessage fills the same ten with zeros.
    m.header.tid = *le16(f, 24);
    m.header.pid = *le16(f, 26);
    m.header.uid = *le16(f, 28);
    m.header.mid = *le16(f, 30);
    std::size_t wct = u8(f, kHeaderSize);
    std::size_t at = kHeaderSize + 1;
    // Both the words and the byte count behind them must fit: a word count of 2 needs 6 more
    // bytes.
    if (f.size() - at < wct * 2 + 2)
        return std::nullopt;
    m.words = std::string(f.substr(at, wct * 2));
    at += wct * 2;
    std::size_t bcc = *le16(f, at);
    at += 2;
    // A frame shorter than its byte count is refused, while extra bytes behind the counted ones
    // are ignored.
    if (f.size() - at < bcc)
        return std::nullopt;
    m.bytes = std::string(f.substr(at, bcc));
    return m;
}

std::string buildMessage(const Header& h, std::string_view words, std::string_view bytes) {
    std::string out("\xFFSMB", 4);
    out.push_back(static_cast<char>(h.command));
    putLe32(out, h.status);
    out.push_back(static_cast<char>(h.flags));
    putLe16(out, h.flags2);
    putLe16(out, h.pidHigh);
    out.append(10, '\0'); // signature, reserved
    putLe16(out, h.tid);
    putLe16(out, h.pid);
    putLe16(out, h.uid);
    putLe16(out, h.mid);
    // The count is in 16-bit words, so words must hold an even number of bytes, or the reader
    // would take the last one as part of the byte count.
    out.push_back(static_cast<char>(words.size() / 2));
    out += words;
    putLe16(out, static_cast<std::uint16_t>(bytes.size()));
    out += bytes;
    return out;
}

// Copying the request keeps its tid, pid, uid and mid, by which a client matches the answer to its
// request. Both flag fields are replaced, not merged, so nothing the client set there is echoed.
Header replyHeader(const Header& request, std::uint32_t status) {
    Header h = request;
    h.status = status;
    h.flags = kFlagReply;
    h.flags2 = kFlags2NtStatus;
    return h;
}

std::string buildMailslotWrite(const MailslotWrite& w) {
    std::string name = w.mailslot + '\0';
    // Offsets count from the start of the SMB header: 32 header bytes, the word count, 17 words,
    // the byte count, then the name with its NUL. For \MAILSLOT\BROWSE that is 32 + 1 + 34 + 2 +
    // 17 = 86. Adding or removing a word below must change this sum too.
    std::uint16_t dataOffset =
        static_cast<std::uint16_t>(kHeaderSize + 1 + (kTransactionWords + 3) * 2 + 2 + name.size());
    auto count = static_cast<std::uint16_t>(w.data.size());
    std::string words;
    putLe16(words, 0);     // TotalParameterCount
    putLe16(words, count); // TotalDataCount
    putLe16(words, 0);     // MaxParameterCount
    putLe16(words, 0);     // MaxDataCount
    words.append(2, '\0'); // MaxSetupCount, Reserved
    putLe16(words, 0);     // Flags
    putLe32(words, 0);     // Timeout
    putLe16(words, 0);     // Reserved2
    putLe16(words, 0);     // ParameterCount
    // There are no parameters, so their offset simply points at the data.
    putLe16(words, dataOffset);
    putLe16(words, count);
    putLe16(words, dataOffset);
    words.push_back(3); // SetupCount
    words.push_back(0);
    putLe16(words, kSetupMailslotWrite);
    putLe16(words, w.priority);
    putLe16(words, w.mailslotClass);
    Header h;
    h.command = kTransaction;
    return buildMessage(h, words, name + w.data);
}

std::optional<MailslotWrite> parseMailslotWrite(std::string_view smb) {
    auto m = parseMessage(smb);
    if (!m || m->header.command != kTransaction || m->words.size() < kTransactionWords * 2)
        return std::nullopt;
    // SetupCount shares its word with a reserved byte, which the mask removes.
    std::size_t setupCount = m->word(13) & 0xFF;
    if (setupCount < 1 || m->words.size() != (kTransactionWords + setupCount) * 2 ||
        m->word(14) != kSetupMailslotWrite)
        return std::nullopt;
    MailslotWrite w;
    // A sender may give fewer than three setup words; the absent ones count as 0.
    w.priority = setupCount > 1 ? m->word(15) : 0;
    w.mailslotClass = setupCount > 2 ? m->word(16) : 0;
    std::size_t nul = m->bytes.find('\0');
    if (nul == std::string::npos || nul == 0)
        return std::nullopt;
    w.mailslot = m->bytes.substr(0, nul);
    std::size_t paramCount = m->word(9), paramOffset = m->word(10);
    std::size_t dataCount = m->word(11), dataOffset = m->word(12);
    // Comparing by subtraction, after the offset itself is checked, keeps the test free of
    // overflow. The parameters are checked for bounds but not handed on.
    if (paramOffset > smb.size() || smb.size() - paramOffset < paramCount)
        return std::nullopt;
    // Data must lie after the SMB words, inside the message.
    std::size_t bytesStart = kHeaderSize + 1 + m->words.size() + 2;
    // The earliest place allowed is just behind the name's NUL, so the data cannot overlap the
    // name. For \MAILSLOT\BROWSE with three setup words that is 69 + 16 + 1 = 86, the offset
    // buildMailslotWrite writes.
    if (dataCount > 0 && (dataOffset < bytesStart + nul + 1 || dataOffset > smb.size() ||
                          smb.size() - dataOffset < dataCount))
        return std::nullopt;
    // Without data the offset was not checked and may lie past the end, where substr would throw,
    // so 0 is used instead.
    w.data = std::string(smb.substr(dataCount ? dataOffset : 0, dataCount));
    return w;
}

std::string buildNegotiateRequest(const std::vector<std::string>& dialects) {
    std::string bytes;
    for (const auto& d : dialects) {
        bytes.push_back(0x02);
        bytes += d;
        bytes.push_back('\0');
    }
    Header h;
    h.command = kNegotiate;
    return buildMessage(h, {}, bytes);
}

// Each dialect is the byte 02, a name and a NUL. A list of more than 64 is refused whole; a
// request without dialects gives an empty list, not a failure.
std::optional<std::vector<std::string>> parseNegotiateRequest(const Message& m) {
    if (m.header.command != kNegotiate || !m.words.empty())
        return std::nullopt;
    std::vector<std::string> out;
    std::string_view b = m.bytes;
    while (!b.empty()) {
        std::size_t nul = b.find('\0');
        // Once the first byte is known to be 02, the NUL is at 1 or later and nul - 1 below cannot
        // wrap.
        if (b[0] != 0x02 || nul == std::string_view::npos || out.size() >= 64)
            return std::nullopt;
        out.emplace_back(b.substr(1, nul - 1));
        b.remove_prefix(nul + 1);
    }
    return out;
}

std::string buildNegotiateResponse(const Header& request,
                                   const std::vector<std::string>& dialects) {
    // 0xFFFF stands for "not offered", and the first match of each name wins. NT LM 0.12 is
    // preferred wherever it stands: offered second after PC NETWORK PROGRAM 1.0, it is answered
    // with index 1.
    std::uint16_t nt = 0xFFFF, core = 0xFFFF;
    for (std::size_t i = 0; i < dialects.size(); ++i) {
        if (dialects[i] == "NT LM 0.12" && nt == 0xFFFF)
            nt = static_cast<std::uint16_t>(i);
        if (dialects[i] == "PC NETWORK PROGRAM 1.0" && core == 0xFFFF)
            core = static_cast<std::uint16_t>(i);
    }
    Header h = replyHeader(request, kStatusOk);
    std::string words;
    // The core dialect is answered with its index as the single word. If neither dialect was
    // offered, core is still 0xFFFF, which tells the client that none was accepted.
    if (nt == 0xFFFF) {
        putLe16(words, core);
        return buildMessage(h, words, {});
    }
    putLe16(words, nt);
    words.push_back(0x00); // SecurityMode: share level, plain text
    putLe16(words, 1);     // MaxMpxCount
    putLe16(words, 1);     // MaxNumberVcs
    putLe32(words, 65535); // MaxBufferSize
    putLe32(words, 65536); // MaxRawSize
    putLe32(words, 0);     // SessionKey
    putLe32(words, 0);     // Capabilities: none
    words.append(8, '\0'); // SystemTime
    putLe16(words, 0);     // ServerTimeZone
    words.push_back(0);    // ChallengeLength
    return buildMessage(h, words, {});
}

// The result is an index into the list the client sent, or 0xFFFF when the server accepted none,
// so callers must test for that value before using it.
std::optional<std::uint16_t> parseNegotiateResponse(std::string_view frame) {
    auto m = parseMessage(frame);
    if (!m || m->header.command != kNegotiate || !(m->header.flags & kFlagReply) ||
        m->words.size() < 2)
        return std::nullopt;
    return m->word(0);
}

} // namespace smb
