// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/libexec.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

namespace fs = std::filesystem;

std::string ownFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

std::string findHelper(const std::string& name, const std::string& asked, std::string* looked) {
    std::vector<std::string> candidates;
    if (!asked.empty()) {
        candidates.push_back(asked);
    } else if (std::string own = ownFolder(); !own.empty()) {
        candidates.push_back(own + "/" + name);
        candidates.push_back(own + "/" WISPEL_LIBEXEC_FROM_BIN "/" + name);
    }
    if (asked.empty())
        candidates.push_back(std::string(WISPEL_LIBEXEC_DIR "/") + name);
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec) && access(c.c_str(), X_OK) == 0)
            return fs::path(c).lexically_normal().string();
        *looked += (looked->empty() ? "" : ", ") + fs::path(c).lexically_normal().string();
    }
    return {};
}

int spawnOnSocketPair(const std::vector<std::string>& args, bool output, char* const* envp,
                      pid_t* pid, UniqueFd* ours) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return errno;
    UniqueFd mine(pair[0]), theirs(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, theirs.get(), 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(pid, copies.at(0).c_str(), &actions, &attributes, argv.data(),
                               envp ? envp : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc == 0)
        *ours = std::move(mine);
    return rc;
}

} // namespace os
