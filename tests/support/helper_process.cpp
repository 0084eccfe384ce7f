// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/helper_process.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a program on one end of a socket pair and later collects its exit status; a pid of -1 marks
// a process that never started or is already reaped.
extern char** environ;

namespace testsupport {

HelperProcess startOnPair(const std::vector<std::string>& argv) {
    HelperProcess h;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return h;
    os::UniqueFd theirs(pair[1]);
    h.fd.reset(pair[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both ends are close-on-exec; dup2 clears that flag on the copy, so the child keeps its end
    // only as descriptor 0.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (std::string& a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawnp(&h.pid, raw[0], &actions, nullptr, raw.data(), environ) != 0)
        h.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return h;
}

int HelperProcess::wait() {
    int status = 0;
    // 1000 polls 10 ms apart make about 10 s; with no process the loop is skipped and -1 returned.
    for (int i = 0; pid > 0 && i < 1000; ++i) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    }
    return -1;
}

} // namespace testsupport
