// SPDX-License-Identifier: GPL-3.0-or-later
// The process calls: last error, named mutexes, version, names, directories.
#include "winapi/kernel32.h"

#include "winapi/codepage.h"
#include "winapi/kernel_objects.h"
#include "winapi/platform.h"
#include "winapi/unique_fd.h"
#include "winapi/user_runtime_dir.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// A named mutex is a lock file of the user's runtime directory with an
// exclusive flock on it: the kernel drops the lock with the process, so a
// crashed or killed instance never blocks the next start.
struct Mutex : kernel32::detail::Object {
    os::UniqueFd fd; // none for an unnamed mutex; its close drops the name's lock
    std::mutex lock;
    int owned = 0; // ownership count (initial ownership only)
};

// File name for a mutex name: letters and digits as they are, other bytes as
// %XX, so every name maps to one file and none escapes the directory.
std::string lockFileName(std::string_view name) {
    std::string out = "mutex-";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

DWORD errnoToError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

HANDLE CreateMutexA(LPVOID, BOOL initialOwner, LPCSTR name) {
    auto mutex = std::make_shared<Mutex>();
    DWORD result = ERROR_SUCCESS;
    if (name && *name) {
        std::string dir = os::userRuntimeDir();
        if (dir.empty()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        std::string path = dir + "/" + lockFileName(name);
        if (path.size() >= PATH_MAX) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        mutex->fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!mutex->fd.valid()) {
            SetLastError(errnoToError(errno));
            return nullptr;
        }
        int rc;
        do {
            rc = ::flock(mutex->fd.get(), LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0 && errno == EWOULDBLOCK) {
            result = ERROR_ALREADY_EXISTS; // another handle holds the name
        } else if (rc != 0) {
            SetLastError(errnoToError(errno));
            return nullptr;
        }
    }
    // Ownership goes only to the creator of the object.
    if (initialOwner && result == ERROR_SUCCESS)
        mutex->owned = 1;
    HANDLE handle = kernel32::detail::add(std::move(mutex));
    SetLastError(result);
    return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = kernel32::detail::findAs<Mutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(mutex->lock);
    if (mutex->owned == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    --mutex->owned;
    return TRUE;
}

DWORD GetVersion() {
    // XP (5.1, build 2600) and 98 (4.10) as their GetVersion reports them.
    return platform::config().family == platform::Family::Win9x ? 0xC0000A04u : 0x0A280105u;
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& name = platform::config().computerName;
    if (!buffer || *size < name.size() + 1) {
        *size = DWORD(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = DWORD(name.size());
    return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A '?' is what the ANSI conversion leaves of a letter the code page
    // lacks; no file name holds it, nor any other wildcard.
    if (std::strpbrk(path, "?*")) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::string local = codepage::toUtf8(path, codepage::Page::Ansi);
    if (::chdir(local.c_str()) != 0) {
        SetLastError(errnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr || (!buffer && size > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char local[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", local, sizeof local - 1);
    if (n < 0) {
        SetLastError(errnoToError(errno));
        return 0;
    }
    std::string path =
        codepage::fromUtf8(std::string_view(local, std::size_t(n)), codepage::Page::Ansi);
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        // Cut and terminated, as the newer systems do.
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return DWORD(path.size());
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
