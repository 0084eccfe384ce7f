// SPDX-License-Identifier: GPL-3.0-or-later
// Why this computer cannot receive some or all messages, as the platform
// found out while it started its services: each cause once, with what the
// user needs to mend it. The program shows them; stderr gets them too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace obstacles {

enum class Cause : std::uint8_t {
    NoPrivilege,     // a NetBIOS port below 1024 could not be bound: no right
    HeldBySamba,     // Samba's daemons hold the ports and do not hand messages over
    HeldByOther,     // another program holds a port
    HandoverTaken,   // smbd's messages cannot be handed to this copy
    MailslotsToNmbd, // beside Samba: mailslot messages go to nmbd
};

struct Obstacle {
    Cause cause;
    std::vector<std::string> ports; // "137/UDP", ... where ports are concerned
    std::string detail;             // a program's path, another program's name, a reason
};

// Records a cause, or a further port of one already recorded; the listener
// hears of each change (from the reporting thread).
void report(Cause cause, const std::string& port, const std::string& detail);
std::vector<Obstacle> current();
void setListener(std::function<void()> listener);

// Forgets everything (tests).
void reset();

} // namespace obstacles
