// SPDX-License-Identifier: GPL-3.0-or-later
#include "netbios_support.h"
#include "winapi/netbios/datagram.h"
#include "winapi/smb/message.h"
#include "winapi/smb/smb.h"

#include <gtest/gtest.h>

using namespace smb;

namespace {

// An SMB frame of a captured session packet (without the 4-byte header).
std::string smbFixture(const std::string& name) {
    // substr(4) throws std::out_of_range for a fixture of fewer than four bytes, so a cut capture
    // fails here and not in the parser.
    return nbtest::fixture("smb/" + name).substr(4);
}

// Takes the SMB out of the datagram around it. The parse result is used directly, so the fixture
// has to be a datagram that parses.
std::string labMailslotSmb() {
    return netbios::parseDatagram(nbtest::fixture("netbios/lab_mailslot_messngr"))->data;
}

// Patches a field in place, low byte first: 300 is 0x012C and goes in as 2C 01. The string must
// already reach at + 2 bytes, as nothing is appended.
void setLe16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

// Where 87 comes from: 32 bytes of header, 1 byte of word count, 34 bytes of words and 2 bytes of
// byte count end at 69, and the mailslot name with its NUL takes 18 more. A longer name would move
// the data.
TEST(SmbMailslot, WriteLayout) {
    std::string smb = buildMailslotWrite({"\\MAILSLOT\\MESSNGR", "hello"});
    auto m = parseMessage(smb);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.command, kTransaction);
    // The size is in bytes while word(i) counts 16-bit words: 14 fixed words and 3 setup words
    // make 17, or 34 bytes.
    EXPECT_EQ(m->words.size(), 34u);
    EXPECT_EQ(m->word(1), 5);   // TotalDataCount
    EXPECT_EQ(m->word(10), 87); // ParameterOffset
    EXPECT_EQ(m->word(11), 5);  // DataCount
    EXPECT_EQ(m->word(12), 87); // DataOffset, from the SMB header
    EXPECT_EQ(m->word(13), 3);  // SetupCount
    EXPECT_EQ(m->word(14), 1);
    EXPECT_EQ(m->word(15), 1);
    EXPECT_EQ(m->word(16), 2);
    EXPECT_EQ(m->bytes.size(), 18u + 5);
    EXPECT_EQ(smb.substr(87), "hello");
}

TEST(SmbMailslot, ParseIsCheckedButTolerant) {
    const std::string good = labMailslotSmb();
    auto ok = parseMailslotWrite(good);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->mailslot, "\\MAILSLOT\\MESSNGR");
    EXPECT_EQ(ok->data.size(), 42u);
    // The explicit length of 8 keeps the NUL in the expected string.
    EXPECT_EQ(ok->data.substr(0, 8), std::string("SENDERA\0", 8));

    // Each change patches the good frame at a fixed offset. Word i lies at 33 + 2 * i, so the data
    // count is at 55, the data offset at 57, the setup count at 59 and the first setup word at 61.
    // The byte count is at 67, the name starts at 69 with its NUL at 86, and the data starts at
    // 87. The offsets hold just for this mailslot name.
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        std::optional<std::size_t> dataSize; // nothing = refused
    } cases[] = {
        {"data offset past the end", [](std::string& s) { setLe16(s, 57, 300); }, std::nullopt},
        {"data count past the end", [](std::string& s) { setLe16(s, 55, 43); }, std::nullopt},
        {"data offset inside the name", [](std::string& s) { setLe16(s, 57, 75); }, std::nullopt},
        {"not a mailslot write", [](std::string& s) { setLe16(s, 61, 2); }, std::nullopt},
        {"setup count disagrees", [](std::string& s) { s[59] = 4; }, std::nullopt},
        {"byte count past the end", [](std::string& s) { setLe16(s, 67, 200); }, std::nullopt},
        {"name without NUL",
         [](std::string& s) {
             // The frame is cut right after the overwritten NUL, and both counts are set to match,
             // so the missing terminator is what gets the frame refused. The total count stays
             // larger, which a later case shows to be tolerated.
             s[86] = 'X';
             s.resize(87);
             setLe16(s, 67, 18);
             setLe16(s, 55, 0);
         },
         std::nullopt},
        {"not a transaction", [](std::string& s) { s[4] = 0x32; }, std::nullopt},
        {"less data than announced in total", [](std::string& s) { setLe16(s, 55, 10); }, 10},
        {"bytes after the data",
         [](std::string& s) {
             // The byte count grows to cover 18 bytes of name, 42 of data and 3 of padding. The
             // data count stays 42, and it decides what is returned.
             s += "pad";
             setLe16(s, 67, 18 + 45);
         },
         42},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up.
        std::string s = good;
        c.change(s);
        auto w = parseMailslotWrite(s);
        // Comparing optionals keeps a refusal apart from a write that is accepted with no data,
        // which would give 0.
        EXPECT_EQ(w ? std::optional<std::size_t>(w->data.size()) : std::nullopt, c.dataSize)
            << c.what;
    }
}

// Both sides go through parseMessage, and of the header just the command is compared. In the
// literal example at the end, 1900 is the byte count 25, low byte first: 9 bytes for the sender, 7
// for the recipient and 9 for the text block with its type byte and length.
TEST(SmbMessage, RequestsAsSmbclientSendsThem) {
    struct Case {
        const char* fixture;
        std::string ours;
    } cases[] = {
        {"smbclient_start_mb", buildSendStart("SENDERC", "PEERB")},
        {"smbclient_text_mb",
         buildSendText(0,
                       nbtest::fromHex("8fe0a8a2a5e22c20aca8e0210d0aa2e2aee0a0ef20e1e2e0aeaaa0"))},
        {"smbclient_end_mb", buildSendEnd(0)},
    };
    for (const Case& c : cases) {
        auto theirs = parseMessage(smbFixture(c.fixture));
        auto ours = parseMessage(c.ours);
        ASSERT_TRUE(theirs && ours) << c.fixture;
        EXPECT_EQ(ours->header.command, theirs->header.command) << c.fixture;
        EXPECT_EQ(ours->words, theirs->words) << c.fixture;
        EXPECT_EQ(ours->bytes, theirs->bytes) << c.fixture;
    }
    // The single block of the documented example.
    EXPECT_EQ(buildSendMessage("SENDERA", "PEERB", "\x8f\xe0\xa8\xa2\xa5\xe2").substr(32),
              nbtest::fromHex("00 1900 04 53454e4445524100 04 504545524200 01 0600 8fe0a8a2a5e2"));
}

TEST(SmbMessage, SambaAnswersParse) {
    for (const char* f : {"samba_start_mb_reply", "samba_text_mb_reply", "samba_end_mb_reply",
                          "samba_send_message_reply"}) {
        auto m = parseMessage(smbFixture(f));
        ASSERT_TRUE(m) << f;
        EXPECT_TRUE(m->header.flags & kFlagReply);
        EXPECT_EQ(m->header.status, kStatusOk);
        EXPECT_TRUE(m->words.empty()) << f; // no message group id from Samba
    }
    // The result is the index of the chosen dialect in the list the client offered, so 0 means the
    // first one.
    EXPECT_EQ(parseNegotiateResponse(smbFixture("samba_negotiate_reply")), 0);
}

// Collects what a session delivers. The callback holds a pointer to this object, so it has to stay
// in place and outlive the session made from it.
struct Delivered {
    std::vector<ReceivedMessage> messages;
    bool accept = true;
    MessageSession session() {
        return MessageSession(0x7F000001, netbios::Name::fromOem("PEERX", 3),
                              netbios::Name::fromOem("SENDERC", 0),
                              [this](const ReceivedMessage& m) {
                                  // The message is recorded before the answer is given, so a
                                  // refused message still shows up in messages.
                                  messages.push_back(m);
                                  return accept;
                              });
    }
};

// 0xFFFFFFFF stands for no reply as well as for a reply that does not parse, which lets one status
// list describe silence too.
std::uint32_t statusOf(const std::optional<std::string>& reply) {
    auto m = reply ? parseMessage(*reply) : std::nullopt;
    return m ? m->header.status : 0xFFFFFFFF;
}

TEST(SmbMessage, ReceivingSessionFlows) {
    const std::string d0 = buildSendMessage("SENDERC", "PEERX", "short");
    // Frames and statuses run in parallel, one status for each frame. The multi-block case sends
    // group id 1, while the smbclient frames carry 0; after a start the session takes both.
    struct Case {
        const char* what;
        std::vector<std::string> frames;
        std::vector<std::uint32_t> statuses;
        std::vector<std::string> texts; // delivered
        bool accept = true;
    } cases[] = {
        {"single block without negotiate", {d0}, {kStatusOk}, {"short"}},
        {"negotiate, then single block",
         {buildNegotiateRequest(), d0},
         {kStatusOk, kStatusOk},
         {"short"}},
        {"multi-block",
         {buildSendStart("SENDERC", "PEERX"), buildSendText(1, "ab"), buildSendText(1, "cd"),
          buildSendEnd(1)},
         {kStatusOk, kStatusOk, kStatusOk, kStatusOk},
         {"abcd"}},
        {"smbclient's capture",
         {smbFixture("smbclient_start_mb"), smbFixture("smbclient_text_mb"),
          smbFixture("smbclient_end_mb")},
         {kStatusOk, kStatusOk, kStatusOk},
         {nbtest::fromHex("8fe0a8a2a5e22c20aca8e0210d0aa2e2aee0a0ef20e1e2e0aeaaa0")}},
        {"text and end without start",
         {buildSendText(0, "x"), buildSendEnd(0)},
         {kStatusInvalidParameter, kStatusInvalidParameter},
         {}},
        {"two messages on one session", {d0, d0}, {kStatusOk, kStatusOk}, {"short", "short"}},
        {"nobody takes messages", {d0}, {kStatusRequestNotAccepted}, {"short"}, false},
        {"other command", {buildMessage(Header{0x2E}, {}, {})}, {kStatusNotSupported}, {}},
        {"truncated single block", {d0.substr(0, d0.size() - 2)}, {0xFFFFFFFF}, {}},
    };
    for (const Case& c : cases) {
        Delivered got;
        got.accept = c.accept;
        // A new session for each case, declared after got so that it is destroyed first. Within a
        // case the frames share its state, as start, text and end need.
        MessageSession s = got.session();
        std::vector<std::uint32_t> statuses;
        for (const auto& f : c.frames)
            statuses.push_back(statusOf(s.handle(f)));
        std::vector<std::string> texts;
        for (const auto& m : got.messages) {
            texts.push_back(m.text);
            EXPECT_EQ(m.from, "SENDERC") << c.what;
            // The recipient differs between cases (the smbclient capture names PEERB), so it is
            // just checked to be present. The called name below comes from the session's
            // constructor and not from the frames.
            EXPECT_EQ(m.to.empty(), false) << c.what;
            EXPECT_EQ(m.called.toString(), "PEERX<03>");
        }
        EXPECT_EQ(statuses, c.statuses) << c.what;
        EXPECT_EQ(texts, c.texts) << c.what;
    }
}

TEST(SmbMessage, ReceivingSessionAnswersAndBounds) {
    Delivered got;
    MessageSession s = got.session();
    // Bytes that are not SMB get no reply at all, and the same session still answers the negotiate
    // that follows.
    EXPECT_FALSE(s.handle("not smb at all"));
    auto neg = s.handle(buildNegotiateRequest({"PC NETWORK PROGRAM 1.0", "NT LM 0.12"}));
    ASSERT_TRUE(neg);
    EXPECT_EQ(parseNegotiateResponse(*neg), 1);
    EXPECT_EQ(parseMessage(*neg)->words.size(), 34u);
    // 0xFFFF is the index returned when none of the offered dialects is accepted.
    EXPECT_EQ(parseNegotiateResponse(*s.handle(buildNegotiateRequest({"XENIX CORE"}))), 0xFFFF);
    // The start answer names a group id; an endless message is cut.
    auto start = parseMessage(*s.handle(buildSendStart("A", "B")));
    ASSERT_TRUE(start);
    // Two bytes are one word, the group id that the text and end requests below have to repeat.
    ASSERT_EQ(start->words.size(), 2u);
    // A hundred full blocks have to add up to at least kMaxMessageText for the size check below to
    // hold. The excess is dropped, and the end request still delivers the message once.
    std::string block(kBlockSize, 'x');
    for (int i = 0; i < 100; ++i)
        s.handle(buildSendText(start->word(0), block));
    s.handle(buildSendEnd(start->word(0)));
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0].text.size(), kMaxMessageText);
}

} // namespace
