// SPDX-License-Identifier: GPL-3.0-or-later
// The bind helper's reading of a request, and the program's of the reply:
// anything either end may send. What one reads is what it would write, and
// a request the helper accepts names only the services' own ports on an
// address of the computer.
#include "winapi/node/bind_request.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto request = nbtbind::parseRequest(bytes)) {
        if (nbtbind::encodeRequest(*request) != bytes)
            std::abort();
        const std::vector<std::uint32_t> own = {0x7F000001, 0x0A4F000D};
        if (nbtbind::check(*request, own) == nbtbind::Refusal::None) {
            if (request->address != 0 && request->address != own[0] && request->address != own[1])
                std::abort();
            for (int s = 0; s < nbtbind::kServices; ++s)
                if (request->ports[s] != 0 && request->ports[s] != nbtbind::kPorts[s])
                    std::abort();
        }
    }
    if (auto reply = nbtbind::parseReply(bytes))
        if (nbtbind::encodeReply(*reply) != bytes)
            std::abort();
    return 0;
}
