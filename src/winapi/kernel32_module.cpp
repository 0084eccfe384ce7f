// SPDX-License-Identifier: GPL-3.0-or-later
// Run-time loading of the one library the program loads: netapi32.dll,
// which lives inside this process. Loading counts references as Windows
// does; the entry points stay callable while the count is above zero.
#include "winapi/ascii.h"
#include "winapi/kernel32.h"
#include "winapi/netapi32.h"
#include "winapi/platform.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// A module handle is the module's base address on Windows; any value of 32
// or above that is not a real pointer does.
HMODULE const kNetapi32 = reinterpret_cast<HMODULE>(std::uintptr_t{0x6FF00000});

std::mutex moduleLock;
int netapiRefs = 0;

// The file part of the name, with ".dll" added when there is no extension.
bool namesNetapi32(const char* fileName) {
    std::string name = ascii::lower(fileName);
    std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.find('.') == std::string::npos)
        name += ".dll";
    return name == "netapi32.dll";
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || !namesNetapi32(fileName) || platform::config().netapiMissing) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard guard(moduleLock);
    ++netapiRefs;
    return kNetapi32;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    {
        std::lock_guard guard(moduleLock);
        if (module != kNetapi32 || netapiRefs == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    if (procName && std::strcmp(procName, "NetMessageBufferSend") == 0)
        return reinterpret_cast<FARPROC>(&netapi32::detail::NetMessageBufferSend);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard guard(moduleLock);
    if (module != kNetapi32 || netapiRefs == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --netapiRefs;
    return TRUE;
}
