// SPDX-License-Identifier: GPL-3.0-or-later
// The mailslots behind CreateMailslotA and CreateFileA: where mailslot
// writes that arrive from the network are queued, and how a write to a
// remote mailslot leaves the process.
#pragma once

#include "winapi/overflow.h"
#include "winapi/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mailslots {

// A local mailslot holds at most this many bytes, each message charged with
// its data and kQueuedMessageCost for keeping it: room for bursts of tens of
// thousands of messages of a few hundred bytes. A message that does not fit
// is dropped (the older ones are kept), counted and reported once (see
// overflow.h).
constexpr std::size_t kMaxQueuedBytes = 32 << 20;
constexpr std::size_t kQueuedMessageCost = 64;

// Largest data of one remote mailslot write: it goes out as one datagram.
constexpr std::size_t kMaxWriteBytes = 4093;

// A mailslot write that arrived for one of our names. name is the mailslot
// path the datagram carries ("\MAILSLOT\MESSNGR", any letter case). False
// when no local mailslot of that name exists or it dropped the message;
// one that did not fit is counted as `kind` (Refused when the sender hears
// of it).
bool deliver(std::string_view name, std::string_view data,
             overflow::Kind kind = overflow::Kind::Lost);

// Messages the local mailslot behind the handle dropped since its creation.
std::uint64_t dropped(HANDLE mailslot);

// Called on the delivering thread after a message was queued, one call at
// a time, outside the mailslot's lock: the callback may read the mailslot
// itself. Never called again once setArrivalCallback(mailslot, nullptr)
// returned (so it must not be called from the callback).
void setArrivalCallback(HANDLE mailslot, std::function<void()> callback);

// Sends one mailslot write datagram. target: a computer or group name
// (ANSI), "*" or a dotted IPv4 address; mailslot: "\MAILSLOT\<NAME>".
// Returns ERROR_SUCCESS once the datagram is sent, or the error WriteFile
// reports (ERROR_BAD_NETPATH when the target cannot be reached).
using Sender = std::function<DWORD(const std::string& target, const std::string& mailslot,
                                   std::string_view data)>;

// Replaces the process node as the way out of remote writes (tests); null
// gives the process node back.
void setSender(Sender sender);

} // namespace mailslots
