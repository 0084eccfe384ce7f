// SPDX-License-Identifier: GPL-3.0-or-later
// Datagram service packets (UDP 138) and the reassembly of fragments.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/name.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace netbios {

enum class DatagramType : std::uint8_t {
    DirectUnique = 0x10,
    DirectGroup = 0x11,
    Broadcast = 0x12,
    Error = 0x13,
};

// FLAGS: bit 0 MORE fragments follow, bit 1 FIRST fragment, bits 2-3 node
// type (0 = B node).
constexpr std::uint8_t kMoreFlag = 0x01;
constexpr std::uint8_t kFirstFlag = 0x02;

// Error code of an error datagram: the destination name is not present.
constexpr std::uint8_t kDestinationNameNotPresent = 0x82;

// Largest UDP payload; what the receiver accepts.
constexpr std::size_t kMaxDatagram = 65507;
// What a direct or broadcast datagram carries before its user data: the
// header up to PACKET_OFFSET and two names of empty scope.
constexpr std::size_t kDatagramHeader = 14;
constexpr std::size_t kDatagramOverhead = kDatagramHeader + 2 * 34;

struct Datagram {
    DatagramType type = DatagramType::DirectUnique;
    std::uint8_t flags = kFirstFlag;
    std::uint16_t id = 0;
    Ipv4 sourceIp = 0;
    std::uint16_t sourcePort = 138;
    std::uint16_t packetOffset = 0; // byte offset of this fragment's user data
    Name source;
    Name destination;           // unused in error datagrams
    std::string data;           // user data of this fragment
    std::uint8_t errorCode = 0; // error datagrams only
};

// Nothing for a packet that is not a well-formed datagram of the four types
// above: short header, DGM_LENGTH that disagrees with the packet, names that
// do not decode. Bytes after DGM_LENGTH are ignored.
std::optional<Datagram> parseDatagram(std::string_view bytes);
// DGM_LENGTH is computed; an error datagram carries only the header.
std::string buildDatagram(const Datagram& datagram);

// Collects the fragments of datagrams until each is whole. Bounded: at most
// maxPending datagrams under assembly (the oldest is dropped), maxBytes per
// datagram, and a fragment older than `timeout` is forgotten.
class Reassembler {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t maxPending = 32;
        std::size_t maxBytes = kMaxDatagram;
        std::chrono::milliseconds timeout{5000};
    };
    Reassembler() : limits_() {}
    explicit Reassembler(Limits limits) : limits_(limits) {}

    // A whole datagram when this fragment completes one (an unfragmented
    // datagram comes straight back); nothing while pieces are missing or when
    // the fragment does not fit the one collected so far.
    std::optional<Datagram> add(const Datagram& fragment, Endpoint from,
                                Clock::time_point now = Clock::now());
    std::size_t pending() const { return pending_.size(); }

private:
    struct Pending {
        Datagram whole; // the first fragment, its data grown by the others
        Clock::time_point started;
    };
    using Key = std::tuple<Ipv4, std::uint16_t, std::uint16_t>;
    void expire(Clock::time_point now);
    Limits limits_;
    std::map<Key, Pending> pending_;
};

} // namespace netbios
