// SPDX-License-Identifier: GPL-3.0-or-later
// Name service packets (UDP 137): queries, answers, node status and
// registrations, parsed and built.
#pragma once

#include "winapi/netbios/address.h"
#include "winapi/netbios/name.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netbios {

constexpr std::uint16_t kTypeNB = 0x0020;
constexpr std::uint16_t kTypeNBSTAT = 0x0021;
constexpr std::uint16_t kClassIN = 0x0001;

enum class NameOpcode : std::uint8_t {
    Query = 0,
    Registration = 5,
    Release = 6,
    Wack = 7, // wait for acknowledgement: a name server's "still working on it"
    Refresh = 8,
    RefreshAlt = 9, // what Windows sends as a refresh; servers take both
};

// NB_FLAGS of an address entry and NAME_FLAGS of a node status entry.
constexpr std::uint16_t kGroupFlag = 0x8000;
constexpr std::uint16_t kActiveFlag = 0x0400;

struct Question {
    Name name;
    std::uint16_t type = kTypeNB;
    std::uint16_t qclass = kClassIN;
};

struct ResourceRecord {
    Name name;
    std::uint16_t type = kTypeNB;
    std::uint16_t rclass = kClassIN;
    std::uint32_t ttl = 0;
    std::string rdata;
};

struct NamePacket {
    std::uint16_t id = 0;
    bool response = false;
    NameOpcode opcode = NameOpcode::Query;
    bool authoritative = false;
    bool truncated = false;
    bool recursionDesired = false;
    bool recursionAvailable = false;
    bool broadcast = false;
    std::uint8_t rcode = 0;
    std::vector<Question> questions;
    std::vector<ResourceRecord> answers;
    std::vector<ResourceRecord> authority;
    std::vector<ResourceRecord> additional;
};

// Returns nothing for anything that is not a well-formed packet: short
// header, names that do not decode, records past the end, more than a few
// records per section (no real packet has more than 16).
std::optional<NamePacket> parseNamePacket(std::string_view bytes);
std::string buildNamePacket(const NamePacket& packet);

// NB record data: one entry per address.
struct NameAddress {
    std::uint16_t flags = 0; // kGroupFlag for a group name
    Ipv4 address = 0;
};
std::string encodeAddresses(const std::vector<NameAddress>& entries);
std::vector<NameAddress> decodeAddresses(std::string_view rdata);

// NBSTAT record data: the names a node holds, then 46 bytes of statistics
// (unit id first; ours are zeros).
struct NodeStatusEntry {
    Name name;
    std::uint16_t flags = kActiveFlag; // | kGroupFlag for a group name
};
std::string encodeNodeStatus(const std::vector<NodeStatusEntry>& names);
std::optional<std::vector<NodeStatusEntry>> decodeNodeStatus(std::string_view rdata);

// The packets a node sends.
NamePacket makeQuery(std::uint16_t id, const Name& name, bool broadcast);
NamePacket makeNodeStatusQuery(std::uint16_t id);
NamePacket makePositiveAnswer(std::uint16_t id, const Name& name, std::uint32_t ttl,
                              const std::vector<NameAddress>& addresses);
NamePacket makeNodeStatusAnswer(std::uint16_t id, const Name& asked,
                                const std::vector<NodeStatusEntry>& names);
NamePacket makeRegistration(std::uint16_t id, const Name& name, bool group, Ipv4 address,
                            std::uint32_t ttl);

} // namespace netbios
