// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/NetUtils.h"

#include "util/UUtils.h"
#include "winapi/codepage_qt.h"
#include "winapi/wsock32.h"

#include <cstring>
#include <exception>

namespace {

// Windows Sockets started for one look-up and shut down after it.
class TSocketsSession {
public:
    // The version word has the major number in its low byte, so 2 asks for version 2.0.
    TSocketsSession() { WSAStartup(2, &data_); }
    ~TSocketsSession() { WSACleanup(); }
    TSocketsSession(const TSocketsSession&) = delete;
    TSocketsSession& operator=(const TSocketsSession&) = delete;

private:
    WSADATA data_{};
};

} // namespace

QString NameToIP(const QString& name) {
    TSocketsSession sockets;
    try {
        const std::string bytes = codepage::toAnsi(name);
        const hostent* host = gethostbyname(bytes.c_str());
        // The length test covers the four bytes read below.
        if (!host || !host->h_addr_list || !host->h_addr_list[0] || host->h_length < 4)
            return {};
        // Unsigned, so that a byte such as 192 is not printed as -64.
        const auto* a = reinterpret_cast<const unsigned char*>(host->h_addr_list[0]);
        return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    } catch (const std::exception&) {
        return {};
    }
}

// The address text becomes a binary address, which is then looked up in reverse.
QString IPToName(const QString& address) {
    const std::string text = codepage::toAnsi(RemoveBlanks(address));
    const wsock32::u_long binary = inet_addr(text.c_str());
    TSocketsSession sockets;
    try {
        char bytes[4];
        std::memcpy(bytes, &binary, sizeof bytes);
        const hostent* host = gethostbyaddr(bytes, sizeof bytes, AF_INET);
        if (!host || !host->h_name)
            return {};
        // The text is copied out before the session object shuts the sockets down, as the record
        // belongs to the socket library.
        return codepage::fromAnsi(host->h_name);
    } catch (const std::exception&) {
        return {};
    }
}
