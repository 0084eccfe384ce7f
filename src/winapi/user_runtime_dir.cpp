/*
 * Picks the per-user directory and vets it on every call, so an existing one with the wrong owner
 * or type is refused.
 */
#include "winapi/user_runtime_dir.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// lstat does not follow a symbolic link, so a link fails the directory test even when its target
// would pass.
bool ownDir(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::string makeDir(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    // mkdir's result is ignored because the directory usually exists already; this check decides.
    struct stat st {};
    if (!ownDir(path, st))
        return {};
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return {};
    return path;
}

} // namespace

std::string userRuntimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime == '/' && ownDir(runtime, st))
        return makeDir(std::string(runtime) + "/wispel");
    return makeDir("/tmp/wispel-" + std::to_string(::getuid()));
}

} // namespace os
