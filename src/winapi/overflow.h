// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds that input from the network can fill (queues, mailslots,
// sessions). What does not fit is dropped or refused and counted; the first
// time a bound overflows the program says so once on stderr, and a listener
// hears of every count (the window shows the totals).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace overflow {

// Lost: a datagram dropped, its sender never hears of it. Refused: a
// session's message turned down, so its sender is told.
enum class Kind : std::uint8_t { Lost, Refused };

// `n` messages that did not fit `bound` (its name, e.g. "the mailslot
// \MAILSLOT\MESSNGR"); limits says what the bound holds and what becomes
// of the rest, for the report.
void count(const std::string& bound, const std::string& limits, std::uint64_t n = 1,
           Kind kind = Kind::Lost);

// Messages counted at that bound since the process started.
std::uint64_t counted(const std::string& bound);

// Messages of a kind counted at any bound since the process started.
std::uint64_t total(Kind kind);

// Called after each count, on the counting thread and outside the lock; a
// flood calls it with every datagram, so it should only schedule work.
void setListener(std::function<void()> listener);

} // namespace overflow
