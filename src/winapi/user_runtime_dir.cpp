// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/user_runtime_dir.h"

#include "winapi/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// lstat does not follow a symbolic link, so a link fails the directory test even when its target
// would pass.
bool ownDir(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::string makeDir(const std::string& path, RuntimeDirProblem& problem) {
    problem.path = path;
    const bool made = ::mkdir(path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        problem.kind = RuntimeDirProblem::CannotMake;
        problem.value = unsigned(errno);
        return {};
    }
    // Opened without following a link, then checked by what was opened, so
    // that nothing can be swapped in between the check and the use.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        const bool notDir = errno == ELOOP || errno == ENOTDIR;
        problem.kind = notDir ? RuntimeDirProblem::NotADirectory : RuntimeDirProblem::CannotMake;
        problem.value = unsigned(errno);
        return {};
    }
    if (st.st_uid != ::getuid()) {
        problem.kind = RuntimeDirProblem::OtherOwner;
        problem.value = unsigned(st.st_uid);
        return {};
    }
    // One just made may have lost bits to the umask; one found must be
    // closed to everybody else already, or others may have put things in it.
    if (made && (st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) == 0)
        st.st_mode = (st.st_mode & ~07777) | 0700;
    if ((st.st_mode & 07777) != 0700) {
        problem.kind = RuntimeDirProblem::OpenMode;
        problem.value = unsigned(st.st_mode & 07777);
        return {};
    }
    problem.kind = RuntimeDirProblem::None;
    return path;
}

} // namespace

std::string userRuntimeDir(RuntimeDirProblem* problem) {
    RuntimeDirProblem own;
    RuntimeDirProblem& p = problem ? *problem : own;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime == '/' && ownDir(runtime, st))
        return makeDir(std::string(runtime) + "/wispel", p);
    return makeDir("/tmp/wispel-" + std::to_string(::getuid()), p);
}

std::string describe(const RuntimeDirProblem& p) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", p.value);
    switch (p.kind) {
    case RuntimeDirProblem::None:
        return {};
    case RuntimeDirProblem::CannotMake:
        return "cannot make the folder " + p.path + ": " + std::strerror(int(p.value));
    case RuntimeDirProblem::NotADirectory:
        return p.path + " is not a folder (a symbolic link or another file)";
    case RuntimeDirProblem::OtherOwner:
        return "the folder " + p.path + " belongs to another user (uid " + std::to_string(p.value) +
               ")";
    case RuntimeDirProblem::OpenMode:
        return "the folder " + p.path + " has mode " + mode + ", not 0700";
    }
    return {};
}

} // namespace os
