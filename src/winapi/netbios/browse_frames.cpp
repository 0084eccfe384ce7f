// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/browse_frames.h"

#include "winapi/ascii.h"
#include "winapi/netbios/bytes.h"

#include <algorithm>

namespace netbios::browse {
namespace {

constexpr std::size_t kNameField = 16;

} // namespace

// The order of the appends sets the offsets that parseAnnouncement() reads: opcode 0, update count
// 1, period 2, name 6, OS version 22 and 23, server type 24, browser version 28 and 29, signature
// 30, comment 32.
std::string buildAnnouncement(const Announcement& a) {
    std::string out;
    out.push_back(static_cast<char>(a.opcode));
    out.push_back(static_cast<char>(a.updateCount));
    bytes::putLe32(out, a.periodicityMs);
    // Cutting to one byte less than the field leaves room for at least one NUL after the padding.
    std::string name = a.name.substr(0, kNameField - 1);
    name.resize(kNameField, '\0');
    out += name;
    out.push_back(static_cast<char>(a.osMajor));
    out.push_back(static_cast<char>(a.osMinor));
    bytes::putLe32(out, a.serverType);
    out.push_back(static_cast<char>(a.browserMajor));
    out.push_back(static_cast<char>(a.browserMinor));
    bytes::putLe16(out, a.signature);
    // Without a NUL, find() gives npos and the minimum becomes kMaxComment; with one, the comment
    // ends there, as a reader would end it.
    std::string comment = a.comment.substr(0, std::min(a.comment.find('\0'), kMaxComment));
    out += comment;
    out.push_back('\0');
    return out;
}

std::optional<Announcement> parseAnnouncement(std::string_view f) {
    if (f.size() < kFixedPart)
        return std::nullopt;
    auto op = static_cast<Opcode>(bytes::u8(f, 0));
    if (op != Opcode::HostAnnouncement && op != Opcode::DomainAnnouncement &&
        op != Opcode::LocalMasterAnnouncement)
        return std::nullopt;
    Announcement a;
    a.opcode = op;
    a.updateCount = bytes::u8(f, 1);
    a.periodicityMs = *bytes::le32(f, 2);
    std::string_view name = f.substr(6, kNameField);
    name = name.substr(0, name.find('\0'));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    if (name.empty() || name.size() > kNameField - 1 ||
        std::any_of(name.begin(), name.end(), ascii::isControl<char>))
        return std::nullopt;
    a.name = std::string(name);
    a.osMajor = bytes::u8(f, 22);
    a.osMinor = bytes::u8(f, 23);
    a.serverType = *bytes::le32(f, 24);
    a.browserMajor = bytes::u8(f, 28);
    a.browserMinor = bytes::u8(f, 29);
    a.signature = *bytes::le16(f, 30);
    std::string_view comment = f.substr(kFixedPart);
    comment = comment.substr(0, std::min(comment.find('\0'), kMaxComment));
    a.comment = std::string(comment);
    for (char& c : a.comment)
        if (ascii::isControl(c))
            c = ' ';
    return a;
}

std::string buildAnnouncementRequest(std::string_view responseName) {
    std::string out;
    out.push_back(static_cast<char>(Opcode::AnnouncementRequest));
    out.push_back('\0');
    out += responseName.substr(0, std::min(responseName.find('\0'), kNameField - 1));
    out.push_back('\0');
    return out;
}

bool isAnnouncementRequest(std::string_view frame) {
    return frame.size() >= 2 &&
           bytes::u8(frame, 0) == static_cast<std::uint8_t>(Opcode::AnnouncementRequest);
}

std::chrono::milliseconds announcementInterval(unsigned sent) {
    using std::chrono::minutes;
    // Zero must be caught here too, since sent - 1 would wrap to a huge shift count.
    if (sent <= 1)
        return minutes(1);
    if (sent >= 5)
        return minutes(12);
    return minutes(1 << (sent - 1));
}

} // namespace netbios::browse
