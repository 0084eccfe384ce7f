// SPDX-License-Identifier: GPL-3.0-or-later
// mpr: enumeration of the network neighbourhood (WNetOpenEnumA and friends).
// The top of the network is one provider record; below it the workgroups and
// domains the browse masters know; below a group its computers. Shares are
// never listed.
#pragma once

#include "winapi/kernel32.h" // the shared error codes
#include "winapi/wintypes.h"

using LPHANDLE = HANDLE*;

constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NOT_CONTAINER = 1207;
constexpr DWORD ERROR_NO_NETWORK = 1222;

constexpr DWORD RESOURCE_CONNECTED = 0x00000001;
constexpr DWORD RESOURCE_GLOBALNET = 0x00000002;

constexpr DWORD RESOURCETYPE_ANY = 0x00000000;
constexpr DWORD RESOURCETYPE_DISK = 0x00000001;

constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 0x00000001;
constexpr DWORD RESOURCEUSAGE_CONTAINER = 0x00000002;

constexpr DWORD RESOURCEDISPLAYTYPE_GENERIC = 0x00000000;
constexpr DWORD RESOURCEDISPLAYTYPE_DOMAIN = 0x00000001;
constexpr DWORD RESOURCEDISPLAYTYPE_SERVER = 0x00000002;
constexpr DWORD RESOURCEDISPLAYTYPE_SHARE = 0x00000003;
constexpr DWORD RESOURCEDISPLAYTYPE_NETWORK = 0x00000006;

// Strings are ANSI; nullptr where absent.
struct NETRESOURCEA {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    LPSTR lpLocalName;
    LPSTR lpRemoteName;
    LPSTR lpComment;
    LPSTR lpProvider;
};
using LPNETRESOURCEA = NETRESOURCEA*;

// The name of our one provider, as the records carry it.
inline constexpr char kWindowsNetworkProvider[] = "Microsoft Windows Network";

// scope must be RESOURCE_GLOBALNET. netResource: nullptr for the top of the
// network, else a record an earlier enumeration returned (its RemoteName and
// DisplayType are what count). The open does the slow network work, on the
// calling thread; WNetEnumResourceA then only hands out what it listed.
DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA netResource,
                    LPHANDLE enumHandle);

// count: in the most records wanted (0xFFFFFFFF: as many as fit), out how many
// were written. buffer/bufferSize: the records first, the strings they point
// to packed after them. ERROR_MORE_DATA with bufferSize set to the size needed
// when not even the next record fits; ERROR_NO_MORE_ITEMS at the end;
// ERROR_NO_NETWORK when the top of the network cannot be listed at all.
DWORD WNetEnumResourceA(HANDLE enumHandle, LPDWORD count, LPVOID buffer, LPDWORD bufferSize);

DWORD WNetCloseEnum(HANDLE enumHandle);

namespace mpr {
// Not a Windows call: whether the open enumeration lists fewer entries than
// the network has (a browse list cut at its bound, the table of heard
// computers full). False for an unknown handle.
bool enumerationCut(HANDLE enumHandle);
} // namespace mpr
