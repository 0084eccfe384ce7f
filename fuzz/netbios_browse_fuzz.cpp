// SPDX-License-Identifier: GPL-3.0-or-later
// Frames on \MAILSLOT\BROWSE from anyone on the LAN: parsed, and what parses
// is remembered as a heard computer and built again.
#include "winapi/netbios/browse_frames.h"
#include "winapi/netbios/browse_table.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view frame(reinterpret_cast<const char*>(data), size);
    netbios::browse::isAnnouncementRequest(frame);
    auto a = netbios::browse::parseAnnouncement(frame);
    if (!a)
        return 0;
    static netbios::browse::HeardTable table;
    // A few sources, so the bounds per source and of the whole table both act.
    static std::uint32_t runs = 0;
    table.hear("GROUP", *a, 0x0A000000u + (++runs % 300));
    netbios::browse::parseAnnouncement(netbios::browse::buildAnnouncement(*a));
    return 0;
}
