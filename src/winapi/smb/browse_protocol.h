// SPDX-License-Identifier: GPL-3.0-or-later
// What the program and its browse helper (wispel-smbbrowse) share: the
// bounds of a list, the helper's smb.conf and the lines they exchange.
//
// The helper is started as `wispel-smbbrowse WORKGROUP COMPUTER OEMPAGE`
// (names in UTF-8, the iconv name of the OEM code page) and serves one
// request a line on its standard input:
//   G            the workgroups and domains (smb://)
//   C HEX        the computers of a group (smb://GROUP), HEX its UTF-8 name
// Each answer is lines `E HEXNAME HEXCOMMENT` (UTF-8 as the library gave
// them, lower-case hex, the comment may be empty) and then `OK`, or only
// `NONE` when nothing could be listed. The end of its input ends it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace smbbrowse {

// ANSI once cleaned (cleanList); UTF-8 as the library gave them before.
struct Entry {
    std::string name;
    std::string comment;
};

// A peer may list anything; we keep at most this many entries of a list.
constexpr std::size_t kMaxEntries = 4096;
// Browse names are NetBIOS names; comments are cut to this many bytes.
constexpr std::size_t kMaxNameBytes = 15;
constexpr std::size_t kMaxCommentBytes = 256;

// The wait for one answer of a peer.
constexpr std::chrono::milliseconds kTimeout{2000};
// Local master browsers asked for their list of groups; each may cost a
// connect timeout when it is gone.
constexpr int kMaxMasters = 8;

// The names and code page the helper browses with.
struct Identity {
    std::string workgroup;    // UTF-8
    std::string computerName; // UTF-8
    std::string oemPage;      // iconv name, e.g. CP866
    // WINS servers, dotted and blank-separated; empty: broadcasts only.
    std::string winsServer;
    bool operator==(const Identity&) const = default;
};

// The smb.conf text the helper's library context loads.
std::string configText(const std::string& privateDir, const Identity& identity);

namespace wire {

// Entries the helper passes on; the program cleans and cuts them again.
constexpr std::size_t kMaxRawEntries = kMaxEntries * 2;
// Longer UTF-8 never fits kMaxNameBytes in a single-byte page.
constexpr std::size_t kMaxRawName = kMaxNameBytes * 4;
constexpr std::size_t kMaxRawComment = kMaxCommentBytes * 4;
constexpr std::size_t kMaxRequestLine = 2 + 2 * kMaxRawName;
constexpr std::size_t kMaxAnswerLine = 3 + 2 * (kMaxRawName + kMaxRawComment);
// A name passed on the helper's command line.
constexpr std::size_t kMaxArgument = 64;

std::string hex(std::string_view bytes);
// Nothing unless an even number of lower-case hex digits.
std::optional<std::string> unhex(std::string_view text);

// One entry's line, with its line end; name and comment already bounded.
std::string entryLine(std::string_view name, std::string_view comment);

enum class Answer { Entry, Ok, None, Bad };
// One answer line without its line end; an entry goes to *entry.
Answer parseAnswer(std::string_view line, Entry* entry);

} // namespace wire
} // namespace smbbrowse
