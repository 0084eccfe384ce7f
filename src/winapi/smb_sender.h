// SPDX-License-Identifier: GPL-3.0-or-later
// The sender of a message smbd received. smbd keeps only the ASCII letters
// and digits of the sender it passes to its message command (%f) and writes
// '_' for every other byte, so a Russian name arrives as underscores only.
// Such a sender is named again by the computer the message came from (%I),
// when it answers a NetBIOS node status query.
#pragma once

#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/resolver.h"

#include <string>
#include <string_view>
#include <vector>

namespace handover {

// The sender as smbd passes it on: every byte but A-Z, a-z and 0-9 is '_'.
std::string smbdSender(std::string_view utf8);

// True when smbd replaced every letter of the sender: it holds a '_' and no
// ASCII letter.
bool lettersReplaced(std::string_view from);

// The name of a node status answer that stands for the sender: a unique
// computer or messenger name that smbd would have passed on as `from`, else
// the computer's name; UTF-8, empty when the answer holds neither.
std::string senderFromNodeStatus(std::string_view from,
                                 const std::vector<netbios::NodeStatusEntry>& names);

// `from`, or, when smbd replaced its letters and the computer at `address`
// (dotted IPv4) answers a node status query within the options' tries, its
// name from the answer.
std::string restoredSender(const std::string& from, std::string_view address,
                           const netbios::ResolveOptions& options = {});

} // namespace handover
