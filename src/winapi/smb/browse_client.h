// Browse lists through libsmbclient: the groups the LAN's browse masters
// know and the computers of one group. The library is set up with a
// configuration of our own (private directory, old dialect, broadcast name
// resolution, our names and OEM code page), one context per thread, bounded
// waits and no caches, so a vanished group is gone on the next call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace smbbrowse {

struct Entry {
    std::string name;    // ANSI
    std::string comment; // ANSI
};

// A peer may list anything; we keep at most this many entries of a list.
constexpr std::size_t kMaxEntries = 4096;
// Browse names are NetBIOS names; comments are cut to this many bytes.
constexpr std::size_t kMaxNameBytes = 15;
constexpr std::size_t kMaxCommentBytes = 256;

// Workgroups and domains (smb://); nothing when no browse master answered.
std::optional<std::vector<Entry>> listGroups();
// Computers of a group (smb://GROUP), group ANSI; nothing when it cannot be
// listed.
std::optional<std::vector<Entry>> listComputers(const std::string& group);

// The wait for one answer of a peer.
constexpr std::chrono::milliseconds kTimeout{2000};

// Cleans one list as the library gave it (UTF-8): names empty, too long for
// NetBIOS in the OEM page, or holding control bytes are dropped; duplicates
// (ignoring case) once; comments cut and control bytes replaced; at most
// kMaxEntries. Result in the ANSI code page.
std::vector<Entry> cleanList(const std::vector<Entry>& utf8Entries);

// The smb.conf text our contexts load.
std::string configText(const std::string& privateDir);

} // namespace smbbrowse
