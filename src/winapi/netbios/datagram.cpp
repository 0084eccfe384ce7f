// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/datagram.h"

#include "winapi/netbios/bytes.h"

namespace netbios {

using namespace bytes;

std::optional<Datagram> parseDatagram(std::string_view b) {
    // Eleven bytes are the ten common header bytes and the error code, which is a whole error
    // datagram; other types need the longer header checked further down.
    if (b.size() < 11)
        return std::nullopt;
    Datagram d;
    std::uint8_t type = u8(b, 0);
    if (type < 0x10 || type > 0x13)
        return std::nullopt;
    d.type = static_cast<DatagramType>(type);
    d.flags = u8(b, 1);
    d.id = *be16(b, 2);
    d.sourceIp = *be32(b, 4);
    d.sourcePort = *be16(b, 8);
    if (d.type == DatagramType::Error) {
        d.errorCode = u8(b, 10);
        return d;
    }
    if (b.size() < kDatagramHeader)
        return std::nullopt;
    std::size_t length = *be16(b, 10);
    d.packetOffset = *be16(b, 12);
    // The length counts the names and data after the header. The size check above keeps the
    // subtraction from wrapping, and bytes beyond the stated length are ignored.
    if (length > b.size() - kDatagramHeader)
        return std::nullopt;
    std::string_view body = b.substr(0, kDatagramHeader + length);
    std::size_t at = kDatagramHeader;
    // The offset runs on through both names, so what is left of body after the second is the user
    // data.
    auto src = decodeName(body, at);
    if (!src)
        return std::nullopt;
    auto dst = decodeName(body, at);
    if (!dst)
        return std::nullopt;
    d.source = *src;
    d.destination = *dst;
    d.data = std::string(body.substr(at));
    return d;
}

std::string buildDatagram(const Datagram& d) {
    std::string out;
    out.push_back(static_cast<char>(d.type));
    out.push_back(static_cast<char>(d.flags));
    putBe16(out, d.id);
    putBe32(out, d.sourceIp);
    putBe16(out, d.sourcePort);
    if (d.type == DatagramType::Error) {
        out.push_back(static_cast<char>(d.errorCode));
        return out;
    }
    std::string body = encodeName(d.source) + encodeName(d.destination) + d.data;
    // The length field has 16 bits, so the names and data together must not exceed 65535 bytes.
    putBe16(out, static_cast<std::uint16_t>(body.size()));
    putBe16(out, d.packetOffset);
    return out + body;
}

void Reassembler::expire(Clock::time_point now) {
    for (auto it = pending_.begin(); it != pending_.end();)
        it = now - it->second.started > limits_.timeout ? pending_.erase(it) : std::next(it);
}

std::optional<Datagram> Reassembler::add(const Datagram& f, Endpoint from, Clock::time_point now) {
    if (f.type == DatagramType::Error)
        return std::nullopt;
    bool first = f.flags & kFirstFlag, more = f.flags & kMoreFlag;
    // A datagram in one piece never enters pending_; only the size limit applies to it.
    if (first && !more)
        return f.data.size() <= limits_.maxBytes ? std::optional<Datagram>(f) : std::nullopt;
    // Expiring before the lookup keeps a late fragment from joining a datagram that has timed out.
    expire(now);
    Key key{from.address, from.port, f.id};
    if (first) {
        if (f.packetOffset != 0 || f.data.size() > limits_.maxBytes)
            return std::nullopt;
        // A repeated first fragment replaces its own entry and needs no room; only a new key
        // pushes out the oldest one when the table is full.
        if (!pending_.count(key) && pending_.size() >= limits_.maxPending) {
            auto oldest = pending_.begin();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->second.started < oldest->second.started)
                    oldest = it;
            pending_.erase(oldest);
        }
        pending_[key] = Pending{f, now};
        return std::nullopt;
    }
    auto it = pending_.find(key);
    if (it == pending_.end())
        return std::nullopt;
    // The bytes gathered so far give the offset the next piece must carry: after 500 bytes it has
    // to be 500, so a piece at 400 or 600 drops the datagram.
    Pending& p = it->second;
    // Fragments come in order on a LAN; a gap, a foreign piece or too many
    // bytes spoils the whole datagram.
    if (f.packetOffset != p.whole.data.size() || !f.source.sameAs(p.whole.source) ||
        !f.destination.sameAs(p.whole.destination) ||
        p.whole.data.size() + f.data.size() > limits_.maxBytes) {
        pending_.erase(it);
        return std::nullopt;
    }
    p.whole.data += f.data;
    if (more)
        return std::nullopt;
    // p refers into the map, so the datagram is moved out before the entry is erased.
    Datagram whole = std::move(p.whole);
    // The flags come from the first fragment; clearing the more flag makes the result look like a
    // datagram that came in one piece.
    whole.flags = static_cast<std::uint8_t>((whole.flags | kFirstFlag) & ~kMoreFlag);
    pending_.erase(it);
    return whole;
}

} // namespace netbios
