// SPDX-License-Identifier: GPL-3.0-or-later
// Computer names to IPv4 addresses and back, through the Windows Sockets
// name services. Both calls block the calling thread for the look-up.
#pragma once

#include <QString>

// The name's first IPv4 address in dotted decimal; empty when the name
// cannot be resolved. The name is looked up as it is, blanks included.
QString NameToIP(const QString& name);

// The host name registered for an address text (blanks inside it are
// removed first); empty when none is found.
QString IPToName(const QString& address);
