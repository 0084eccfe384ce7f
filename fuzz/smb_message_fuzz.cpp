// SPDX-License-Identifier: GPL-3.0-or-later
// One SMB message through every parser of the networking core.
#include "winapi/smb/message.h"
#include "winapi/smb/smb.h"

#include <cstdint>
#include <string_view>

// Results are thrown away, so only a crash or a sanitizer report counts as a failure. Input that
// parseMessage refuses stops early, because the later parsers take its result. The session is
// built anew for each input, so no state passes from one to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view frame(reinterpret_cast<const char*>(data), size);
    smb::parseMailslotWrite(frame);
    smb::parseNegotiateResponse(frame);
    auto m = smb::parseMessage(frame);
    if (!m)
        return 0;
    smb::parseNegotiateRequest(*m);
    smb::parseSendMessage(*m);
    smb::parseSendStart(*m);
    smb::parseSendText(*m);
    smb::parseSendEnd(*m);
    smb::MessageSession session(0, netbios::Name::fromOem("PEERX", 3),
                                netbios::Name::fromOem("SENDER", 0),
                                [](const smb::ReceivedMessage&) { return true; });
    session.handle(frame);
    return 0;
}
