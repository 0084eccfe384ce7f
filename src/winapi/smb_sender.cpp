// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/smb_sender.h"

#include "winapi/ascii.h"

#include "winapi/codepage.h"
#include "winapi/netbios/address.h"
#include "winapi/netbios/name.h"

#include <algorithm>

namespace handover {
namespace {} // namespace

std::string smbdSender(std::string_view utf8) {
    std::string out(utf8);
    // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores and the length stays
    // the same; senderFromNodeStatus relies on this when it compares.
    for (char& c : out)
        if (!ascii::isLetterOrDigit(c))
            c = '_';
    return out;
}

bool lettersReplaced(std::string_view from) {
    // "____1" qualifies; "ANNA_1" does not, as its letters survived, nor does "123", which has no
    // underscore.
    return from.find('_') != std::string_view::npos &&
           std::none_of(from.begin(), from.end(), ascii::isLetter<char>);
}

std::string senderFromNodeStatus(std::string_view from,
                                 const std::vector<netbios::NodeStatusEntry>& names) {
    std::string computer;
    for (const netbios::NodeStatusEntry& e : names) {
        // A group name can be held by several machines, so it cannot tell which one sent the
        // message.
        if (e.flags & netbios::kGroupFlag)
            continue;
        if (e.name.suffix() != netbios::kWorkstation && e.name.suffix() != netbios::kMessenger)
            continue;
        std::string name = codepage::toUtf8(e.name.oem(), codepage::Page::Oem);
        // What the answer holds goes into the history: no control bytes.
        if (name.empty() || std::any_of(name.begin(), name.end(), ascii::isControl<char>))
            continue;
        // An exact match wins at once, even when an earlier entry has already set the fallback
        // below.
        if (smbdSender(name) == from)
            return name;
        if (computer.empty() && e.name.suffix() == netbios::kWorkstation)
            computer = name;
    }
    return computer;
}

// Every failure on the way gives back from unchanged, so the caller keeps a sender to show. The
// query waits on the network and is made only for a sender without letters.
std::string restoredSender(const std::string& from, std::string_view address,
                           const netbios::ResolveOptions& options) {
    if (!lettersReplaced(from))
        return from;
    auto ip = netbios::parseIpv4(address);
    if (!ip)
        return from;
    auto names = netbios::queryNodeStatus(*ip, options);
    if (!names)
        return from;
    std::string name = senderFromNodeStatus(from, *names);
    return name.empty() ? from : name;
}

} // namespace handover
