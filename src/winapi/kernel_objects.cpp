// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/kernel_objects.h"

#include "winapi/kernel32.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kernel32::detail {
namespace {

std::mutex tableLock;
// Never destroyed: objects still open at exit may be in use by threads that
// end later, and their destructors reach other tables.
std::unordered_map<std::uintptr_t, std::shared_ptr<Object>>& table() {
    static auto& objects = *new std::unordered_map<std::uintptr_t, std::shared_ptr<Object>>;
    return objects;
}
// Multiples of 4 from 0x1000, as Windows hands out; never 0 or -1.
std::uintptr_t nextHandle = 0x1000;

} // namespace

HANDLE add(std::shared_ptr<Object> object) {
    std::lock_guard lock(tableLock);
    std::uintptr_t value = nextHandle;
    nextHandle += 4;
    table().emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> find(HANDLE handle) {
    std::lock_guard lock(tableLock);
    auto it = table().find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table().end() ? nullptr : it->second;
}

bool close(HANDLE handle) {
    std::shared_ptr<Object> last;
    {
        std::lock_guard lock(tableLock);
        auto it = table().find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == table().end())
            return false;
        last = std::move(it->second);
        table().erase(it);
    }
    // The object's destructor runs outside the table lock.
    return true;
}

} // namespace kernel32::detail

BOOL CloseHandle(HANDLE object) {
    if (!kernel32::detail::close(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
