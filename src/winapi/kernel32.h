// SPDX-License-Identifier: GPL-3.0-or-later
// kernel32: the process, module, mailslot and file calls the program makes.
#pragma once

#include "winapi/wintypes.h"

// Last-error values the program and the platform report.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_UNEXP_NET_ERR = 59;
constexpr DWORD ERROR_REQ_NOT_ACCEP = 71;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_HOST_UNREACHABLE = 1232;

// --- process (single instance, version, names, directories) ---

DWORD GetLastError();
void SetLastError(DWORD error);

// A named mutex lives exactly as long as a process holds a handle on it; the
// kernel drops it when that process dies. A second creation of the same name
// in the same user's session succeeds with GetLastError() = ERROR_ALREADY_EXISTS.
HANDLE CreateMutexA(LPVOID securityAttributes, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Top bit clear on the NT family, set on the 9x family (WISPEL_WINDOWS_FAMILY).
DWORD GetVersion();

// Our NetBIOS computer name in the ANSI code page. size: in the buffer's
// capacity, out the length without the NUL.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);

// path in the ANSI code page. A path with a wildcard fails with
// ERROR_INVALID_NAME.
BOOL SetCurrentDirectoryA(LPCSTR path);

// Full path of the running executable in the ANSI code page; a letter the
// page lacks becomes '?'. module must be nullptr.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

void Sleep(DWORD milliseconds);

// --- run-time loading ---

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// --- mailslots and files ---

constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD MAILSLOT_NO_MESSAGE = 0xFFFFFFFF;
constexpr DWORD MAILSLOT_WAIT_FOREVER = 0xFFFFFFFF;

// \\.\mailslot\<name>: a local mailslot that receives the datagrams written
// to our names' mailslot of that name.
HANDLE CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout,
                       LPVOID securityAttributes);
BOOL GetMailslotInfo(HANDLE mailslot, LPDWORD maxMessageSize, LPDWORD nextSize,
                     LPDWORD messageCount, LPDWORD readTimeout);
// Not a Windows call: waits until a message is waiting in the local mailslot
// or `milliseconds` have passed, whatever the mailslot's read time-out;
// TRUE when one is waiting. Takes nothing out.
BOOL WaitForMailslotMessage(HANDLE mailslot, DWORD milliseconds);

// \\<target>\mailslot\<name> opened for writing: each WriteFile is one
// mailslot write datagram to the target.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPVOID securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPVOID overlapped);
BOOL CloseHandle(HANDLE object);
