// SPDX-License-Identifier: GPL-3.0-or-later
// netapi32: the Messenger's NetMessageBufferSend, reached through
// LoadLibraryA("netapi32.dll") and GetProcAddress as on Windows.
#pragma once

#include "winapi/wintypes.h"

constexpr NET_API_STATUS NERR_Success = 0;
constexpr NET_API_STATUS NERR_NameNotFound = 2273;
constexpr NET_API_STATUS NERR_NetworkError = 2136;

// servername: nullptr (the local computer sends). msgname: the recipient's
// name (its messenger name, suffix 0x03) or a dotted IPv4 address. fromname:
// nullptr for our computer name. buf/buflen: UTF-16LE text and its byte count.
// 0 only when the recipient accepted the message; else NERR_NameNotFound (no
// one has the name), ERROR_HOST_UNREACHABLE (no answer in time),
// ERROR_REQ_NOT_ACCEP (the recipient refused it), NERR_NetworkError, or
// ERROR_INVALID_PARAMETER (among others a text longer than a message holds).
using NetMessageBufferSendFn = NET_API_STATUS (*)(LPCWSTR servername, LPCWSTR msgname,
                                                  LPCWSTR fromname, const BYTE* buf, DWORD buflen);

namespace netapi32::detail {
// The library's export, reached by the program only through GetProcAddress.
NET_API_STATUS NetMessageBufferSend(LPCWSTR servername, LPCWSTR msgname, LPCWSTR fromname,
                                    const BYTE* buf, DWORD buflen);
} // namespace netapi32::detail
