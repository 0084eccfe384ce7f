// A TCP 139 byte stream as the session service reads it: the session request,
// then framed SMB messages answered by a message-receiving session.
#include "winapi/netbios/session.h"
#include "winapi/smb/message.h"

#include <cstdint>
#include <string_view>

// Cuts the input into frames of a 4-byte header and its payload, and feeds them to one session
// object that keeps its state across the frames. There is no expected result to compare, so
// crashes and sanitizer reports are the findings.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    smb::MessageSession session(0x7F000001, netbios::Name::fromOem("PEERX", 3),
                                netbios::Name::fromOem("SENDER", 0),
                                [](const smb::ReceivedMessage& m) { return !m.text.empty(); });
    bool requested = false;
    while (stream.size() >= 4) {
        auto h = netbios::parseSessionHeader(stream.substr(0, 4));
        // The loop condition keeps the subtraction from wrapping. A frame longer than the
        // remaining input ends the run.
        if (!h || h->length > stream.size() - 4)
            return 0;
        std::string_view payload = stream.substr(4, h->length);
        stream.remove_prefix(4 + h->length);
        if (!requested) {
            if (h->type != netbios::SessionPacketType::Request ||
                !netbios::parseSessionRequest(payload))
                return 0;
            requested = true;
            continue;
        }
        // Other packet types after the request are skipped; a message the session refuses ends the
        // run.
        if (h->type == netbios::SessionPacketType::Message && !session.handle(payload))
            return 0;
    }
    return 0;
}
