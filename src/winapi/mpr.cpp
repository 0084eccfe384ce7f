// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/mpr.h"

#include "winapi/kernel32.h"
#include "winapi/mpr_records.h"
#include "winapi/mpr_sources.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

using mpr::detail::Resource;

namespace {

using Clock = std::chrono::steady_clock;

struct Enumeration {
    std::vector<Resource> records;
    std::size_t next = 0;
    bool cut = false;
};

std::mutex handlesMutex;
// Never destroyed: a worker may still close its enumeration while the
// process ends.
auto& handles = *new std::map<std::uintptr_t, std::unique_ptr<Enumeration>>;
std::uintptr_t lastHandle = 0;

// The groups the top of the network was judged by, handed to the walk that
// asks for the provider's children right after it on the same thread, so one
// pass lists the groups once.
constexpr std::chrono::seconds kHandOverLife{10};
struct HandOver {
    std::optional<std::vector<smbbrowse::Entry>> groups;
    bool cut = false;
    Clock::time_point taken;
};
thread_local HandOver handOver;

std::optional<std::vector<smbbrowse::Entry>> groupsNow(bool& cut) {
    if (handOver.groups && Clock::now() - handOver.taken < kHandOverLife) {
        auto groups = std::move(handOver.groups);
        handOver.groups.reset();
        cut = handOver.cut;
        return groups;
    }
    handOver.groups.reset();
    return mpr::detail::listGroups(&cut);
}

bool wanted(const Resource& r, DWORD usage) {
    return usage == 0 || (r.usage & usage) != 0;
}

bool isProvider(const NETRESOURCEA& parent) {
    return parent.dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK ||
           (parent.lpRemoteName &&
            std::string_view(parent.lpRemoteName) == kWindowsNetworkProvider);
}

// The records below `parent`, or the error the open reports.
DWORD listBelow(const NETRESOURCEA* parent, std::vector<Resource>& out, bool& cut) {
    if (!parent) {
        bool groupsCut = false;
        auto groups = mpr::detail::listGroups(&groupsCut);
        if (!groups || groups->empty())
            return ERROR_NO_NETWORK;
        handOver = {std::move(groups), groupsCut, Clock::now()};
        out.push_back(mpr::detail::providerRecord());
        return NO_ERROR;
    }
    if (!(parent->dwUsage & RESOURCEUSAGE_CONTAINER))
        return ERROR_NOT_CONTAINER;
    if (isProvider(*parent)) {
        auto groups = groupsNow(cut);
        if (!groups)
            return ERROR_NO_NETWORK;
        for (const smbbrowse::Entry& g : *groups)
            out.push_back(mpr::detail::groupRecord(g.name));
        return NO_ERROR;
    }
    if (parent->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN) {
        if (!parent->lpRemoteName || !*parent->lpRemoteName)
            return ERROR_INVALID_PARAMETER;
        auto computers = mpr::detail::listComputers(parent->lpRemoteName, &cut);
        if (!computers)
            return ERROR_BAD_NETPATH;
        for (const smbbrowse::Entry& c : *computers)
            out.push_back(mpr::detail::computerRecord(c.name, c.comment));
        return NO_ERROR;
    }
    // A computer holds only shares, and those are never listed.
    if (parent->dwDisplayType == RESOURCEDISPLAYTYPE_SERVER)
        return NO_ERROR;
    return ERROR_NOT_CONTAINER;
}

Enumeration* find(HANDLE h) {
    auto it = handles.find(reinterpret_cast<std::uintptr_t>(h));
    return it == handles.end() ? nullptr : it->second.get();
}

} // namespace

DWORD WNetOpenEnumA(DWORD scope, DWORD /*type*/, DWORD usage, LPNETRESOURCEA netResource,
                    LPHANDLE enumHandle) {
    if (!enumHandle || scope != RESOURCE_GLOBALNET)
        return ERROR_INVALID_PARAMETER;
    *enumHandle = nullptr;
    auto e = std::make_unique<Enumeration>();
    std::vector<Resource> all;
    if (DWORD error = listBelow(netResource, all, e->cut); error != NO_ERROR)
        return error;
    // Everything we list is a container; the type asked for does not filter
    // containers out.
    for (Resource& r : all)
        if (wanted(r, usage))
            e->records.push_back(std::move(r));
    std::lock_guard lock(handlesMutex);
    std::uintptr_t id = ++lastHandle;
    handles[id] = std::move(e);
    *enumHandle = reinterpret_cast<HANDLE>(id);
    return NO_ERROR;
}

DWORD WNetEnumResourceA(HANDLE enumHandle, LPDWORD count, LPVOID buffer, LPDWORD bufferSize) {
    std::lock_guard lock(handlesMutex);
    Enumeration* e = find(enumHandle);
    if (!e)
        return ERROR_INVALID_HANDLE;
    return mpr::detail::pack(e->records, e->next, count, buffer, bufferSize);
}

bool mpr::enumerationCut(HANDLE enumHandle) {
    std::lock_guard lock(handlesMutex);
    Enumeration* e = find(enumHandle);
    return e && e->cut;
}

DWORD WNetCloseEnum(HANDLE enumHandle) {
    std::lock_guard lock(handlesMutex);
    return handles.erase(reinterpret_cast<std::uintptr_t>(enumHandle)) ? NO_ERROR
                                                                       : ERROR_INVALID_HANDLE;
}
