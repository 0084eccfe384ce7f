// SPDX-License-Identifier: GPL-3.0-or-later
// wsock32: the Windows Sockets start-up and the name services the program
// calls. The declarations live in their own namespace so that they never
// meet the C library's functions of the same names at link time; a unit
// includes either this header or the system's <netdb.h>, never both.
#pragma once

#include "winapi/wintypes.h"

namespace wsock32 {

using u_long = std::uint32_t;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

struct hostent {
    char* h_name;       // official name, ANSI
    char** h_aliases;   // nullptr-terminated
    short h_addrtype;   // AF_INET
    short h_length;     // 4
    char** h_addr_list; // nullptr-terminated; each 4 bytes in network order
};

// Codes of GetLastError after a failed call.
constexpr int WSAEFAULT = 10014;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int SOCKET_ERROR = -1;

constexpr int kAfInet = 2;
constexpr u_long kInaddrNone = 0xFFFFFFFF;

// versionRequested: low byte major, high byte minor (2 asks for 2.0).
// 0 on success; every success needs its WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();

// A dotless name of up to 15 characters is a NetBIOS name first (cache, then
// broadcast), then asked of the system resolver; other names the other way
// round. A dotted address is returned as it is. nullptr when nothing is found
// (within 2 seconds) or Windows Sockets was not started. The result lives in
// storage of the calling thread until its next call.
hostent* gethostbyname(LPCSTR name);

// addr: len bytes of an AF_INET address in network order. The system's reverse
// look-up, then the unique name the computer at that address reports.
hostent* gethostbyaddr(LPCSTR addr, int len, int type);

// A dotted address (also the short forms a, a.b, a.b.c, octal and hex parts)
// in network order; INADDR_NONE when the text is none.
u_long inet_addr(LPCSTR cp);

} // namespace wsock32

using wsock32::gethostbyaddr;
using wsock32::gethostbyname;
using wsock32::hostent;
using wsock32::inet_addr;
using wsock32::LPWSADATA;
using wsock32::WSACleanup;
using wsock32::WSADATA;
using wsock32::WSAStartup;

#ifndef AF_INET
constexpr int AF_INET = wsock32::kAfInet;
#endif
#ifndef INADDR_NONE
constexpr wsock32::u_long INADDR_NONE = wsock32::kInaddrNone;
#endif
