// The bounds that input from the network can fill (queues, mailslots,
// sessions). What does not fit is dropped or refused and counted; the first
// time a bound overflows the program says so once on stderr.
#pragma once

#include <cstdint>
#include <string>

namespace overflow {

// `n` messages that did not fit `bound` (its name, e.g. "the mailslot
// \MAILSLOT\MESSNGR"); limits says what the bound holds and what becomes
// of the rest, for the report.
void count(const std::string& bound, const std::string& limits, std::uint64_t n = 1);

// Messages counted at that bound since the process started.
std::uint64_t counted(const std::string& bound);

} // namespace overflow
