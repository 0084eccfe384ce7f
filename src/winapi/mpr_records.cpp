// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/mpr_records.h"

#include <cstring>

namespace mpr::detail {

Resource providerRecord() {
    Resource r;
    r.displayType = RESOURCEDISPLAYTYPE_NETWORK;
    r.remoteName = kWindowsNetworkProvider;
    r.provider = kWindowsNetworkProvider;
    return r;
}

Resource groupRecord(const std::string& name) {
    Resource r;
    r.displayType = RESOURCEDISPLAYTYPE_DOMAIN;
    r.remoteName = name;
    r.provider = kWindowsNetworkProvider;
    return r;
}

Resource computerRecord(const std::string& name, const std::string& comment) {
    Resource r;
    r.displayType = RESOURCEDISPLAYTYPE_SERVER;
    r.remoteName = "\\\\" + name;
    r.comment = comment;
    r.provider = kWindowsNetworkProvider;
    return r;
}

namespace {

// An absent string costs nothing, but an empty one still takes a byte for its NUL, so an empty
// computer comment packs as "" and not as nullptr.
std::size_t stringBytes(const std::optional<std::string>& s) {
    return s ? s->size() + 1 : 0;
}

} // namespace

std::size_t packedSize(const Resource& r) {
    return sizeof(NETRESOURCEA) + stringBytes(r.localName) + stringBytes(r.remoteName) +
           stringBytes(r.comment) + stringBytes(r.provider);
}

DWORD pack(const std::vector<Resource>& records, std::size_t& next, LPDWORD count, LPVOID buffer,
           LPDWORD bufferSize) {
    // A null buffer passes only with size 0; while records remain, such a call ends in
    // ERROR_MORE_DATA.
    if (!count || !bufferSize || *count == 0 || (!buffer && *bufferSize != 0))
        return ERROR_INVALID_PARAMETER;
    if (next >= records.size()) {
        *count = 0;
        return ERROR_NO_MORE_ITEMS;
    }
    auto* base = static_cast<char*>(buffer);
    std::size_t size = *bufferSize;
    std::size_t front = 0;   // end of the records written
    std::size_t back = size; // start of the strings written
    DWORD written = 0;
    while (next < records.size() && written < *count) {
        const Resource& r = records[next];
        // Record and strings must fit together, so front never passes back. If the struct takes 48
        // bytes, a group LAB needs 48 + 4 + 26 = 78: in 200 bytes two fit (front 96, back 140) and
        // a third finds only 44 free.
        if (packedSize(r) > back - front)
            break;
        NETRESOURCEA out{};
        out.dwScope = r.scope;
        out.dwType = r.type;
        out.dwDisplayType = r.displayType;
        out.dwUsage = r.usage;
        auto place = [&](const std::optional<std::string>& s) -> LPSTR {
            if (!s)
                return nullptr;
            back -= s->size() + 1;
            std::memcpy(base + back, s->c_str(), s->size() + 1);
            return base + back;
        };
        out.lpLocalName = place(r.localName);
        out.lpRemoteName = place(r.remoteName);
        out.lpComment = place(r.comment);
        out.lpProvider = place(r.provider);
        // The caller's buffer need not be aligned for the record.
        std::memcpy(base + front, &out, sizeof out);
        front += sizeof out;
        ++written;
        ++next;
    }
    // Nothing fitted, so next has not moved: it still names a valid record, and a retry gets the
    // same one.
    if (written == 0) {
        *bufferSize = static_cast<DWORD>(packedSize(records[next]));
        return ERROR_MORE_DATA;
    }
    *count = written;
    return NO_ERROR;
}

} // namespace mpr::detail
