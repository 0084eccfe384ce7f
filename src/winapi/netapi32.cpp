// SPDX-License-Identifier: GPL-3.0-or-later
// NetMessageBufferSend: the text as an SMB message to the recipient's
// messenger name (or address) over the session service of the process node.
#include "winapi/netapi32.h"

#include "winapi/codepage.h"
#include "winapi/codepage_bestfit.h"
#include "winapi/kernel32.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/node/node.h"

#include <string>

namespace {

constexpr NET_API_STATUS ERROR_NOT_SUPPORTED_ = 50;

std::u16string_view wide(LPCWSTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

} // namespace

NET_API_STATUS netapi32::detail::NetMessageBufferSend(LPCWSTR servername, LPCWSTR msgname,
                                                    LPCWSTR fromname, const BYTE* buf,
                                                    DWORD buflen) {
    // Only the local computer sends; sending through another server is not offered.
    if (!wide(servername).empty())
        return ERROR_NOT_SUPPORTED_;
    if (wide(msgname).empty() || (buflen && !buf) || buflen % 2)
        return ERROR_INVALID_PARAMETER;

    std::u16string text(buflen / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
    const std::string oemText = codepage::messageFromUtf16(text, codepage::Page::Oem);
    if (oemText.size() > smb::kMaxMessageText)
        return ERROR_INVALID_PARAMETER;

    const std::string recipient = codepage::fromUtf16(wide(msgname), codepage::Page::Ansi);
    const std::string from = codepage::fromUtf16(wide(fromname), codepage::Page::Oem);
    switch (netbios::Node::process().sendMessage(recipient, from, oemText)) {
    case smb::SendStatus::Ok:
        return NERR_Success;
    case smb::SendStatus::NameNotFound:
        return NERR_NameNotFound;
    case smb::SendStatus::Unreachable:
        return ERROR_HOST_UNREACHABLE;
    case smb::SendStatus::Rejected:
        return ERROR_REQ_NOT_ACCEP;
    case smb::SendStatus::NetworkError:
        break;
    }
    return NERR_NetworkError;
}
