// SPDX-License-Identifier: GPL-3.0-or-later
// The directory of the user's per-session objects (named mutexes, message
// sockets): $XDG_RUNTIME_DIR/wispel, else /tmp/wispel-<uid>.
#pragma once

#include <string>

namespace os {

// Why the directory cannot be used.
struct RuntimeDirProblem {
    enum Kind {
        None,
        CannotMake,    // value: errno of mkdir or open
        NotADirectory, // a symbolic link or another kind of file is there
        OtherOwner,    // value: the owner's uid
        OpenMode,      // value: the directory's permission bits
    } kind = None;
    std::string path;
    unsigned value = 0;
};

// Created on first use with mode 0700; refused (empty result, problem set
// when given) unless it is a real directory of this user with mode 0700:
// another user may have made it first to see or plant the objects.
std::string userRuntimeDir(RuntimeDirProblem* problem = nullptr);

// The problem as one English sentence without the final stop.
std::string describe(const RuntimeDirProblem& problem);

} // namespace os
