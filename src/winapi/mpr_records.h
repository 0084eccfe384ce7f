// SPDX-License-Identifier: GPL-3.0-or-later
// The records behind the mpr enumeration and their packing into the
// caller's buffer, apart from the network so they can be checked alone.
#pragma once

#include "winapi/mpr.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mpr::detail {

struct Resource {
    DWORD scope = RESOURCE_GLOBALNET;
    DWORD type = RESOURCETYPE_ANY;
    DWORD displayType = RESOURCEDISPLAYTYPE_GENERIC;
    DWORD usage = RESOURCEUSAGE_CONTAINER;
    std::optional<std::string> localName;
    std::optional<std::string> remoteName;
    std::optional<std::string> comment;
    std::optional<std::string> provider;
};

Resource providerRecord();
Resource groupRecord(const std::string& name);
Resource computerRecord(const std::string& name, const std::string& comment);

// Bytes one record takes in a buffer: the record and its strings with NULs.
std::size_t packedSize(const Resource& r);

// Writes records from `next` on into buffer (records at the front, strings
// packed from the back), as many as fit and at most *count; advances next.
// The WNetEnumResourceA result: NO_ERROR, ERROR_MORE_DATA (nothing fitted;
// *bufferSize is then the size needed), ERROR_NO_MORE_ITEMS.
DWORD pack(const std::vector<Resource>& records, std::size_t& next, LPDWORD count, LPVOID buffer,
           LPDWORD bufferSize);

} // namespace mpr::detail
