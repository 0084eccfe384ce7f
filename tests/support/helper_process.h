// SPDX-License-Identifier: GPL-3.0-or-later
// A helper program started as the program starts its helpers: one end of a
// socket pair as its standard input, the test holding the other.
#pragma once

#include "winapi/unique_fd.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct HelperProcess {
    pid_t pid = -1;
    os::UniqueFd fd; // our end of the pair
    // Its exit status (-1 when killed) once it ended, waiting at most 10 s.
    int wait();
};

// argv[0] is the program's path; started in the calling thread's namespaces.
HelperProcess startOnPair(const std::vector<std::string>& argv);

} // namespace testsupport
