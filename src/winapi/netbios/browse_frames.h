// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of the browser protocol that a workstation sends and hears on
// the mailslot \MAILSLOT\BROWSE: host, local master and domain
// announcements (one layout) and the announcement request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netbios::browse {

inline constexpr char kBrowseMailslot[] = "\\MAILSLOT\\BROWSE";

enum class Opcode : std::uint8_t {
    HostAnnouncement = 0x01,
    AnnouncementRequest = 0x02,
    DomainAnnouncement = 0x0C,
    LocalMasterAnnouncement = 0x0F,
};

// Server type bits.
constexpr std::uint32_t kTypeWorkstation = 0x00000001;
constexpr std::uint32_t kTypeServer = 0x00000002;
constexpr std::uint32_t kTypeNt = 0x00001000;
constexpr std::uint32_t kTypeWindows = 0x00400000; // the 9x family

constexpr std::uint16_t kSignature = 0xAA55;
// What our node says of itself in its announcements.
inline constexpr char kOurComment[] = "Wispel";
constexpr std::size_t kFixedPart = 32; // everything before the comment
// Comments longer than this are cut when sent and when heard.
constexpr std::size_t kMaxComment = 43;

// One announcement. For a domain announcement `name` is the group and
// `comment` the name of its local master browser.
struct Announcement {
    Opcode opcode = Opcode::HostAnnouncement;
    std::uint8_t updateCount = 0;
    std::uint32_t periodicityMs = 0;
    std::string name; // OEM, without the padding
    std::uint8_t osMajor = 0;
    std::uint8_t osMinor = 0;
    std::uint32_t serverType = 0;
    std::uint8_t browserMajor = 0x0F;
    std::uint8_t browserMinor = 0x01;
    std::uint16_t signature = kSignature;
    std::string comment; // OEM
};

// The frame bytes; the name is cut to 15 bytes, the comment to kMaxComment.
std::string buildAnnouncement(const Announcement& a);
// Nothing unless the bytes are one of the three announcements with a whole
// fixed part and a name of 1 to 15 bytes without control bytes. A comment
// without its NUL runs to the end of the frame; control bytes in it become
// blanks.
std::optional<Announcement> parseAnnouncement(std::string_view frame);

// An announcement request: the sender's name (which receivers ignore).
std::string buildAnnouncementRequest(std::string_view responseName);
bool isAnnouncementRequest(std::string_view frame);

// How long a workstation waits before its next host announcement, after it
// has sent `sent` of them: 1 minute after the first, then 2, 4 and 8, then
// 12 minutes from then on.
std::chrono::milliseconds announcementInterval(unsigned sent);

} // namespace netbios::browse
