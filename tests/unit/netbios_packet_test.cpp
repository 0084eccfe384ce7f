// SPDX-License-Identifier: GPL-3.0-or-later
#include "netbios_support.h"
#include "winapi/netbios/datagram.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/smb/smb.h"

#include <gtest/gtest.h>

using namespace netbios;

namespace {

// The first octet sits in the highest byte, the order in which the parsers return addresses.
const Ipv4 kPeerB = 0x0A4D000C; // 10.77.0.12

TEST(NamePacket, QueriesAndAnswersAsSambaSendsThem) {
    std::string query = nbtest::fixture("netbios/nmblookup_query");
    auto q = parseNamePacket(query);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->response);
    EXPECT_TRUE(q->broadcast);
    ASSERT_EQ(q->questions.size(), 1u);
    EXPECT_EQ(q->questions[0].name, Name::fromOem("PEERB", 3));
    // Our query is the same packet byte for byte.
    EXPECT_EQ(buildNamePacket(makeQuery(q->id, Name::fromOem("PEERB", 3), true)), query);

    // This capture has to be the reply to the query above, because the two ids are compared.
    std::string answer = nbtest::fixture("netbios/samba_query_answer");
    auto a = parseNamePacket(answer);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->response);
    EXPECT_EQ(a->id, q->id);
    ASSERT_EQ(a->answers.size(), 1u);
    auto addrs = decodeAddresses(a->answers[0].rdata);
    ASSERT_EQ(addrs.size(), 1u);
    EXPECT_EQ(addrs[0].address, kPeerB);
    // Zero means the group bit is clear, so the name is held as a unique one.
    EXPECT_EQ(addrs[0].flags, 0);
    EXPECT_EQ(buildNamePacket(makePositiveAnswer(a->id, Name::fromOem("PEERB", 3),
                                                 a->answers[0].ttl, {{0, kPeerB}})),
              answer);
}

TEST(NamePacket, NodeStatusAsSambaSendsIt) {
    std::string query = nbtest::fixture("netbios/nmblookup_node_status_query");
    auto q = parseNamePacket(query);
    ASSERT_TRUE(q);
    EXPECT_EQ(buildNamePacket(makeNodeStatusQuery(q->id)), query);

    auto a = parseNamePacket(nbtest::fixture("netbios/samba_node_status_answer"));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->answers.size(), 1u);
    EXPECT_EQ(a->answers[0].type, kTypeNBSTAT);
    auto names = decodeNodeStatus(a->answers[0].rdata);
    ASSERT_TRUE(names);
    std::vector<std::string> seen;
    // The group bit is masked out because an entry's flags may hold other bits too. The list is
    // compared as a whole, so the order of the names counts as well as their text.
    for (const auto& e : *names)
        seen.push_back(e.name.toString() + ((e.flags & kGroupFlag) ? " group" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"PEERB<00>", "PEERB<03>", "PEERB<20>",
                                              "LABGRP<00> group", "LABGRP<1e> group"}));
    // Our answer round-trips.
    auto ours = parseNamePacket(buildNamePacket(makeNodeStatusAnswer(7, Name::wildcard(), *names)));
    ASSERT_TRUE(ours);
    auto back = decodeNodeStatus(ours->answers[0].rdata);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), names->size());
}

TEST(NamePacket, RegistrationsAsSambaSendsThem) {
    struct Case {
        const char* fixture;
        Name name;
        bool group;
    } cases[] = {
        {"netbios/samba_registration_unique", Name::fromOem("PEERB", 3), false},
        {"netbios/samba_registration_group", Name::fromOem("LABGRP", 0), true},
    };
    // The name and group flag come from the table, the id and ttl from the packet. The byte
    // comparison therefore proves that the builder sets everything else as the capture has it.
    for (const Case& c : cases) {
        std::string bytes = nbtest::fixture(c.fixture);
        auto p = parseNamePacket(bytes);
        ASSERT_TRUE(p) << c.fixture;
        EXPECT_EQ(p->opcode, NameOpcode::Registration);
        ASSERT_EQ(p->additional.size(), 1u);
        EXPECT_EQ(p->additional[0].name, c.name); // through the pointer to the question
        auto addrs = decodeAddresses(p->additional[0].rdata);
        ASSERT_EQ(addrs.size(), 1u);
        // The whole flags value must equal the group flag for a group name. For a unique name this
        // line just rules that value out, and the byte comparison below settles the exact flags.
        EXPECT_EQ(addrs[0].flags == kGroupFlag, c.group);
        EXPECT_EQ(
            buildNamePacket(makeRegistration(p->id, c.name, c.group, kPeerB, p->additional[0].ttl)),
            bytes)
            << c.fixture;
    }
}

TEST(NamePacket, EveryTruncationIsRefusedWithoutHarm) {
    for (const char* f : {"netbios/nmblookup_query", "netbios/samba_query_answer",
                          "netbios/samba_node_status_answer", "netbios/samba_registration_group"}) {
        std::string bytes = nbtest::fixture(f);
        // The loop runs from the empty string to one byte short of the whole packet, so it stops
        // before the full length, which is valid.
        for (std::size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(parseNamePacket(bytes.substr(0, n))) << f << " cut at " << n;
    }
    // Counts far beyond what any packet holds, and a pointer to itself.
    std::string query = nbtest::fixture("netbios/nmblookup_query");
    std::string many = query;
    // Byte 4 is the high half of the question count. With the 1 already in the low half the count
    // becomes 0x7f01, or 32513 questions, in a packet that holds one.
    many[4] = '\x7f';
    EXPECT_FALSE(parseNamePacket(many));
    // The name starts right after the 12-byte header, and the pointer's offset 0x0C is 12. It
    // leads back to itself, so a parser that followed it without a limit would never finish.
    std::string selfPointer = query.substr(0, 12) + "\xC0\x0C";
    selfPointer[4] = 0;
    selfPointer[7] = 1;
    EXPECT_FALSE(parseNamePacket(selfPointer + std::string(10, '\0')));
    // The first byte announces five names. At 18 bytes an entry they need 90 bytes, and 20 follow.
    EXPECT_FALSE(decodeNodeStatus(std::string("\x05") + std::string(20, 'x')));
}

TEST(Datagram, SambaBrowserDatagramsParse) {
    struct Case {
        const char* fixture;
        DatagramType type;
        const char* destination;
    } cases[] = {
        {"netbios/samba_host_announcement", DatagramType::DirectGroup, "LABGRP<1d>"},
        {"netbios/samba_election_request", DatagramType::DirectGroup, "LABGRP<1e>"},
    };
    for (const Case& c : cases) {
        auto d = parseDatagram(nbtest::fixture(c.fixture));
        ASSERT_TRUE(d) << c.fixture;
        EXPECT_EQ(d->type, c.type);
        EXPECT_EQ(d->flags, 0x0a);
        EXPECT_EQ(d->sourceIp, kPeerB);
        EXPECT_EQ(d->sourcePort, 138);
        EXPECT_EQ(d->source.toString(), "PEERB<00>");
        EXPECT_EQ(d->destination.toString(), c.destination);
        // The datagram's payload is itself an SMB message, so it goes through a second parser
        // before the mailslot name can be checked.
        auto w = smb::parseMailslotWrite(d->data);
        ASSERT_TRUE(w) << c.fixture;
        EXPECT_EQ(w->mailslot, "\\MAILSLOT\\BROWSE");
        EXPECT_FALSE(w->data.empty());
    }
}

TEST(Datagram, MessengerWriteBuiltByteForByte) {
    // The lab's reference sender: SENDERA<00> -> PEERB<03>, the data of the
    // Cyrillic two-line example in CP866.
    std::string expected = nbtest::fixture("netbios/lab_mailslot_messngr");
    auto ref = parseDatagram(expected);
    ASSERT_TRUE(ref);
    Datagram d;
    d.type = DatagramType::DirectUnique;
    d.flags = kFirstFlag;
    // The id is copied from the reference because any value is valid there. The other fields are
    // set by hand, so a wrong encoding can't hide behind the parser.
    d.id = ref->id;
    d.sourceIp = 0x0A4D000B;
    d.sourcePort = 138;
    d.source = Name::fromOem("SENDERA", 0);
    d.destination = Name::fromOem("PEERB", 3);
    d.data = smb::buildMailslotWrite(
        {"\\MAILSLOT\\MESSNGR", nbtest::fromHex("53454e4445524100 5045455242 00"
                                                "8fe0a8a2a5e2 2c20 aca8e0 21 0d0a"
                                                "a2e2aee0a0ef 20 e1e2e0aeaaa0 00")});
    std::string built = buildDatagram(d);
    // The fixed part is 82 bytes of datagram header and names, 69 of SMB header, parameter words
    // and byte count, and 18 for the mailslot name with its ending zero, which makes 169. The
    // message data adds 42.
    EXPECT_EQ(built.size(), 169u + 42);
    EXPECT_EQ(built, expected);
}

TEST(Datagram, LengthsAreChecked) {
    std::string good = nbtest::fixture("netbios/lab_mailslot_messngr");
    ASSERT_TRUE(parseDatagram(good));
    // Trailing bytes beyond DGM_LENGTH are ignored; a DGM_LENGTH past the end is not.
    auto padded = parseDatagram(good + "xyz");
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->data, parseDatagram(good)->data);
    std::string tooLong = good;
    // Byte 11 is the low half of the length field, so the packet now claims one byte more than it
    // has.
    tooLong[11] = static_cast<char>(tooLong[11] + 1);
    EXPECT_FALSE(parseDatagram(tooLong));
    std::string badType = good;
    badType[0] = 0x20;
    EXPECT_FALSE(parseDatagram(badType));
    // A 14-byte header and two encoded names of 34 bytes each make 82, so each of these cuts falls
    // inside the header or a name.
    for (std::size_t n = 0; n < 82; ++n)
        EXPECT_FALSE(parseDatagram(good.substr(0, n))) << n;
    // An error datagram carries a code in place of names and data, so the other fields can keep
    // their defaults.
    Datagram err;
    err.type = DatagramType::Error;
    err.errorCode = kDestinationNameNotPresent;
    auto e = parseDatagram(buildDatagram(err));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->errorCode, kDestinationNameNotPresent);
}

// One fragment as the reassembler receives it. The sender is kept apart from the datagram fields
// because add() takes it as a separate argument.
struct Piece {
    std::uint8_t flags;
    std::uint16_t offset;
    std::string data;
    Endpoint from;
};

TEST(Datagram, FragmentsReassemble) {
    const Endpoint a{0x0A000001, 138}, b{0x0A000002, 138};
    // A piece fits when its offset equals the number of bytes already held: "ab" at 0, "cd" at 2,
    // "e" at 4. A piece without kMoreFlag is the last. An empty `whole` means the final add() must
    // give nothing.
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        std::optional<std::string> whole;
    } cases[] = {
        {"unfragmented", {{kFirstFlag, 0, "abc", a}}, "abc"},
        {"three pieces",
         {{kFirstFlag | kMoreFlag, 0, "ab", a}, {kMoreFlag, 2, "cd", a}, {0, 4, "e", a}},
         "abcde"},
        {"no first piece", {{kMoreFlag, 2, "cd", a}, {0, 4, "e", a}}, std::nullopt},
        {"gap", {{kFirstFlag | kMoreFlag, 0, "ab", a}, {0, 3, "d", a}}, std::nullopt},
        {"other sender's tail",
         {{kFirstFlag | kMoreFlag, 0, "ab", a}, {0, 2, "cd", b}},
         std::nullopt},
        {"first piece at an offset",
         {{kFirstFlag | kMoreFlag, 5, "ab", a}, {0, 7, "cd", a}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // All cases use id 9, so each needs its own reassembler or pieces left over from one case
        // could join the next.
        Reassembler r;
        std::optional<Datagram> out;
        for (const Piece& p : c.pieces) {
            Datagram d;
            d.id = 9;
            d.flags = p.flags;
            d.packetOffset = p.offset;
            d.data = p.data;
            d.destination = Name::fromOem("PEERB", 3);
            // Each call overwrites the result, so what is compared is the answer to the last
            // piece.
            out = r.add(d, p.from);
        }
        EXPECT_EQ(out ? std::optional<std::string>(out->data) : std::nullopt, c.whole) << c.what;
    }
}

TEST(Datagram, ReassemblyIsBounded) {
    Reassembler::Limits limits;
    limits.maxPending = 4;
    limits.maxBytes = 10;
    // The time is passed to add() by hand, so expiry can be tested without sleeping.
    limits.timeout = std::chrono::milliseconds(100);
    Reassembler r(limits);
    auto piece = [](std::uint16_t id, std::uint8_t flags, std::uint16_t offset, std::string data) {
        Datagram d;
        d.id = id;
        d.flags = flags;
        d.packetOffset = offset;
        d.data = std::move(data);
        return d;
    };
    auto t0 = Reassembler::Clock::now();
    // A hundred different ids start a hundred datagrams that are never finished. The check allows
    // fewer than four pending, so it doesn't fix how the reassembler makes room.
    for (std::uint16_t id = 0; id < 100; ++id)
        r.add(piece(id, kFirstFlag | kMoreFlag, 0, "x"), {1, 138}, t0);
    EXPECT_LE(r.pending(), 4u);
    // Too many bytes spoil the datagram.
    r.add(piece(500, kFirstFlag | kMoreFlag, 0, "123456"), {1, 138}, t0);
    // The offset fits, but 6 + 6 is 12 bytes against a limit of 10.
    EXPECT_FALSE(r.add(piece(500, 0, 6, "789012"), {1, 138}, t0));
    // A tail after the time-out finds nothing.
    r.add(piece(600, kFirstFlag | kMoreFlag, 0, "ab"), {1, 138}, t0);
    // The tail would fit at offset 2. It is refused because 200 ms have passed and the limit is
    // 100.
    EXPECT_FALSE(r.add(piece(600, 0, 2, "cd"), {1, 138}, t0 + std::chrono::milliseconds(200)));
}

} // namespace
