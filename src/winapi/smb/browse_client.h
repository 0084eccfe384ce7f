// SPDX-License-Identifier: GPL-3.0-or-later
// Browse lists: the groups the LAN's browse masters know and the computers of
// one group. They come from a helper process (wispel-smbbrowse), which alone
// loads libsmbclient and the Samba libraries under it: they cost more memory
// than the program's window and would stay for the program's whole life.
// The helper is started on the first call, kept while calls come, and ended
// when it has been idle a while; calls wait for each other. A helper that
// dies, hangs or answers garbage is killed and that call lists nothing.
#pragma once

#include "winapi/smb/browse_protocol.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace smbbrowse {

// Workgroups and domains (smb://); nothing when no browse master answered.
std::optional<std::vector<Entry>> listGroups();
// Computers of a group (smb://GROUP), group ANSI; nothing when it cannot be
// listed. With notAfter, a call whose turn at the helper comes only after
// it lists nothing without asking, so calls queued behind slow ones end.
std::optional<std::vector<Entry>>
listComputers(const std::string& group,
              std::optional<std::chrono::steady_clock::time_point> notAfter = std::nullopt);

// Cleans one list as the library gave it (UTF-8): names empty, too long for
// NetBIOS in the OEM page, or holding control bytes are dropped; duplicates
// (ignoring case) once; comments cut and control bytes replaced; at most
// kMaxEntries. Result in the ANSI code page.
std::vector<Entry> cleanList(const std::vector<Entry>& utf8Entries);

// This process' names and OEM page, as the helper gets them.
Identity identity();

// The longest one list may take: a connect timeout for every master asked,
// and the name queries before them.
constexpr std::chrono::milliseconds kAnswerLimit = (kMaxMasters + 2) * kTimeout;
// A helper unused this long is ended.
constexpr std::chrono::milliseconds kIdleLimit{10000};

struct HelperOptions {
    // Empty: the helper beside the executable, else in the installed
    // libexec folder.
    std::string path;
    std::chrono::milliseconds answerLimit = kAnswerLimit;
    std::chrono::milliseconds idleLimit = kIdleLimit;
};
// For tests and for tools that do not live beside the program: another
// helper or other limits, from the next call on (a running helper is ended).
void setHelperOptions(const HelperOptions& options);
// The running helper's process id; -1 when none runs.
int helperPid();

} // namespace smbbrowse
