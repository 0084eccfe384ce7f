// SPDX-License-Identifier: GPL-3.0-or-later
// The process's kernel object table behind HANDLE values. Every kind of
// object the kernel32 calls hand out (mailslots, mailslot client files,
// mutexes) is put here, so that CloseHandle works on all of them alike.
#pragma once

#include "winapi/wintypes.h"

#include <memory>

namespace kernel32::detail {

// Base of every kernel object; the destructor releases what the object holds.
struct Object {
    virtual ~Object() = default;
};

// A new handle for the object. Handles are never reused within a run.
HANDLE add(std::shared_ptr<Object> object);

// The object behind a handle, or null when the handle is not open. The
// caller's reference keeps the object alive while it uses it, even when
// another thread closes the handle meanwhile.
std::shared_ptr<Object> find(HANDLE handle);

template <class T> std::shared_ptr<T> findAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(find(handle));
}

// Drops the handle; false when it was not open.
bool close(HANDLE handle);

} // namespace kernel32::detail
