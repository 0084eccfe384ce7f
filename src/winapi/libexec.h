// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's helper processes are: the one asked for, else beside
// the executable (the build tree), else in the libexec folder of the prefix
// the executable lies in (so a package installed elsewhere finds its own),
// else in the configured one; never through PATH.
#pragma once

#include "winapi/unique_fd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace os {

// The helper's path, empty when none is there; *looked says where it looked.
std::string findHelper(const std::string& name, const std::string& asked, std::string* looked);

// A helper started with one end of a socket pair as its standard input (and
// output too, with `output`), nothing else of ours open in it but standard
// error, every signal at its default and none blocked. args[0] is the path;
// envp null gives it our environment. 0, with *pid and *ours set, or the
// error number of the failure.
int spawnOnSocketPair(const std::vector<std::string>& args, bool output, char* const* envp,
                      pid_t* pid, UniqueFd* ours);

} // namespace os
