// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/name_packet.h"

#include "winapi/netbios/bytes.h"

namespace netbios {
namespace {

using namespace bytes;

// Converts name service packets between wire bytes and NamePacket, and does the same for the
// address lists and node status data carried inside records. Parsing moves one cursor through the
// header, the questions and the three record sections, and a failure anywhere discards the whole
// packet. Building writes the same parts in the same order, taking the section counts from the
// vectors. The make functions only fill in a NamePacket; buildNamePacket has to turn it into
// bytes. Nothing is shared between calls.
constexpr std::size_t kHeader = 12;
constexpr std::uint16_t kMaxRecords = 16;
constexpr std::size_t kStatistics = 46;

// A record name: encoded in place, or a pointer to an earlier name (the
// registration's additional record points back at the question).
std::optional<Name> readRecordName(std::string_view b, std::size_t& at) {
    if (at < b.size() && (u8(b, at) & 0xC0) == 0xC0) {
        auto ptr = be16(b, at);
        if (!ptr)
            return std::nullopt;
        std::size_t target = *ptr & 0x3FFF;
        // A pointer must lead strictly backwards. Since decodeName refuses pointers itself, one
        // jump is the most a name can take and no loop can form.
        if (target >= at)
            return std::nullopt;
        // decodeName moves target, which is then dropped; the record goes on right after the two
        // pointer bytes, wherever the name itself was stored.
        auto n = decodeName(b, target);
        if (n)
            at += 2;
        return n;
    }
    return decodeName(b, at);
}

bool readRecords(std::string_view b, std::size_t& at, std::uint16_t count,
                 std::vector<ResourceRecord>& out) {
    for (std::uint16_t i = 0; i < count; ++i) {
        ResourceRecord r;
        auto n = readRecordName(b, at);
        auto type = be16(b, at), cls = be16(b, at + 2);
        auto ttl = be32(b, at + 4);
        auto len = be16(b, at + 8);
        // The length comparison comes last because it relies on the fields before it: with the ten
        // fixed bytes present, the subtraction cannot wrap.
        if (!n || !type || !cls || !ttl || !len || b.size() - at - 10 < *len)
            return false;
        r.name = *n;
        r.type = *type;
        r.rclass = *cls;
        r.ttl = *ttl;
        r.rdata = std::string(b.substr(at + 10, *len));
        // The 10 covers type (2), class (2), ttl (4) and data length (2).
        at += 10 + *len;
        out.push_back(std::move(r));
    }
    return true;
}

void writeRecord(std::string& out, const ResourceRecord& r, bool pointToQuestion) {
    if (pointToQuestion)
        putBe16(out, 0xC000 | kHeader);
    else
        out += encodeName(r.name);
    putBe16(out, r.type);
    putBe16(out, r.rclass);
    putBe32(out, r.ttl);
    putBe16(out, static_cast<std::uint16_t>(r.rdata.size()));
    out += r.rdata;
}

} // namespace

std::optional<NamePacket> parseNamePacket(std::string_view b) {
    if (b.size() < kHeader)
        return std::nullopt;
    NamePacket p;
    p.id = *be16(b, 0);
    std::uint16_t f = *be16(b, 2);
    p.response = f & 0x8000;
    // The shift binds tighter than the mask, which then drops the response bit: 0xA800 >> 11 is
    // 0x15, and & 0x0F leaves 5, Registration.
    p.opcode = static_cast<NameOpcode>(f >> 11 & 0x0F);
    p.authoritative = f & 0x0400;
    p.truncated = f & 0x0200;
    p.recursionDesired = f & 0x0100;
    p.recursionAvailable = f & 0x0080;
    p.broadcast = f & 0x0010;
    p.rcode = f & 0x0F;
    std::uint16_t qd = *be16(b, 4), an = *be16(b, 6), ns = *be16(b, 8), ar = *be16(b, 10);
    // The counts come from the sender and can be as high as 65535, so they are capped before any
    // loop runs on them.
    if (qd > kMaxRecords || an > kMaxRecords || ns > kMaxRecords || ar > kMaxRecords)
        return std::nullopt;
    std::size_t at = kHeader;
    for (std::uint16_t i = 0; i < qd; ++i) {
        // Question names are read with decodeName directly, so a pointer is refused here, unlike
        // in records.
        auto n = decodeName(b, at);
        auto type = be16(b, at), cls = be16(b, at + 2);
        if (!n || !type || !cls)
            return std::nullopt;
        p.questions.push_back({*n, *type, *cls});
        at += 4;
    }
    // The sections share the cursor, so they must be read in wire order; the || stops at the first
    // one that fails. Bytes left over after the last record are ignored.
    if (!readRecords(b, at, an, p.answers) || !readRecords(b, at, ns, p.authority) ||
        !readRecords(b, at, ar, p.additional))
        return std::nullopt;
    return p;
}

std::string buildNamePacket(const NamePacket& p) {
    std::string out;
    putBe16(out, p.id);
    // A packet from makeRegistration gives 0x2910: opcode 5 as 0x2800, recursion desired 0x0100
    // and broadcast 0x0010.
    std::uint16_t f = static_cast<std::uint16_t>(static_cast<unsigned>(p.opcode) << 11) |
                      (p.response ? 0x8000 : 0) | (p.authoritative ? 0x0400 : 0) |
                      (p.truncated ? 0x0200 : 0) | (p.recursionDesired ? 0x0100 : 0) |
                      (p.recursionAvailable ? 0x0080 : 0) | (p.broadcast ? 0x0010 : 0) |
                      (p.rcode & 0x0F);
    putBe16(out, f);
    putBe16(out, static_cast<std::uint16_t>(p.questions.size()));
    putBe16(out, static_cast<std::uint16_t>(p.answers.size()));
    putBe16(out, static_cast<std::uint16_t>(p.authority.size()));
    putBe16(out, static_cast<std::uint16_t>(p.additional.size()));
    for (const Question& q : p.questions) {
        out += encodeName(q.name);
        putBe16(out, q.type);
        putBe16(out, q.qclass);
    }
    for (const auto& r : p.answers)
        writeRecord(out, r, false);
    for (const auto& r : p.authority)
        writeRecord(out, r, false);
    bool point = !p.questions.empty();
    for (const auto& r : p.additional) {
        // Only the first additional record may use the pointer, and only on an exact match of all
        // 16 name bytes; the others carry their name in full.
        writeRecord(out, r, point && r.name == p.questions[0].name);
        point = false;
    }
    return out;
}

std::string encodeAddresses(const std::vector<NameAddress>& entries) {
    std::string out;
    for (const auto& e : entries) {
        putBe16(out, e.flags);
        putBe32(out, e.address);
    }
    return out;
}

std::vector<NameAddress> decodeAddresses(std::string_view rdata) {
    std::vector<NameAddress> out;
    // at moves only while six bytes remain, so it never passes the end and the subtraction cannot
    // wrap. A shorter tail is dropped: 14 bytes give two entries.
    for (std::size_t at = 0; rdata.size() - at >= 6; at += 6)
        out.push_back({*be16(rdata, at), *be32(rdata, at + 2)});
    return out;
}

std::string encodeNodeStatus(const std::vector<NodeStatusEntry>& names) {
    std::string out;
    out.push_back(static_cast<char>(names.size()));
    for (const auto& e : names) {
        out.append(reinterpret_cast<const char*>(e.name.raw.data()), 16);
        putBe16(out, e.flags);
    }
    out.append(kStatistics, '\0');
    return out;
}

std::optional<std::vector<NodeStatusEntry>> decodeNodeStatus(std::string_view rdata) {
    if (rdata.empty())
        return std::nullopt;
    std::size_t count = u8(rdata, 0);
    // Each entry takes 18 bytes, 16 of raw name and 2 of flags, so a count of 3 needs 55 bytes in
    // all. The statistics after them are neither required nor read.
    if (rdata.size() - 1 < count * 18)
        return std::nullopt;
    std::vector<NodeStatusEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        NodeStatusEntry e;
        std::size_t at = 1 + i * 18;
        for (std::size_t k = 0; k < 16; ++k)
            e.name.raw[k] = u8(rdata, at + k);
        e.flags = *be16(rdata, at + 16);
        out.push_back(e);
    }
    return out;
}

NamePacket makeQuery(std::uint16_t id, const Name& name, bool broadcast) {
    NamePacket p;
    p.id = id;
    p.recursionDesired = true;
    p.broadcast = broadcast;
    p.questions.push_back({name, kTypeNB, kClassIN});
    return p;
}

NamePacket makeNodeStatusQuery(std::uint16_t id) {
    NamePacket p;
    p.id = id;
    p.questions.push_back({Name::wildcard(), kTypeNBSTAT, kClassIN});
    return p;
}

NamePacket makePositiveAnswer(std::uint16_t id, const Name& name, std::uint32_t ttl,
                              const std::vector<NameAddress>& addresses) {
    NamePacket p;
    p.id = id;
    p.response = true;
    p.authoritative = true;
    p.recursionDesired = true;
    p.recursionAvailable = true;
    // All addresses go into the data of a single record, six bytes each; rcode keeps its default
    // 0, which marks the answer as positive.
    p.answers.push_back({name, kTypeNB, kClassIN, ttl, encodeAddresses(addresses)});
    return p;
}

NamePacket makeNodeStatusAnswer(std::uint16_t id, const Name& asked,
                                const std::vector<NodeStatusEntry>& names) {
    NamePacket p;
    p.id = id;
    p.response = true;
    p.authoritative = true;
    // The record repeats the name that was asked, which may be the wildcard; the names held are in
    // the data.
    p.answers.push_back({asked, kTypeNBSTAT, kClassIN, 0, encodeNodeStatus(names)});
    return p;
}

NamePacket makeRegistration(std::uint16_t id, const Name& name, bool group, Ipv4 address,
                            std::uint32_t ttl) {
    NamePacket p;
    p.id = id;
    p.opcode = NameOpcode::Registration;
    p.recursionDesired = true;
    p.broadcast = true;
    p.questions.push_back({name, kTypeNB, kClassIN});
    // Carries the same name as the question, so buildNamePacket writes it as a two-byte pointer.
    p.additional.push_back({name, kTypeNB, kClassIN, ttl,
                            encodeAddresses({{group ? kGroupFlag : std::uint16_t{0}, address}})});
    return p;
}

} // namespace netbios
