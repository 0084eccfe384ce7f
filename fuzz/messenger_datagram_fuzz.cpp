// SPDX-License-Identifier: GPL-3.0-or-later
// Datagrams of the Messenger service's mailslot: any bytes split, and the
// fields are the NUL-free pieces of the datagram in their order.
#include "winapi/msgsvc/messenger_service.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    const msgsvc::MessengerDatagram d = msgsvc::splitMessengerDatagram(datagram);
    for (const std::string* f : {&d.from, &d.to, &d.text})
        if (f->find('\0') != std::string::npos)
            std::abort();
    // The fields with their NULs are where the datagram begins,
    // and fields counts the pieces that are there.
    std::string joined = d.from;
    int fields = 1;
    if (d.from.size() < datagram.size()) {
        joined += '\0' + d.to;
        ++fields;
    }
    if (joined.size() < datagram.size()) {
        joined += '\0' + d.text;
        ++fields;
    }
    if (datagram.compare(0, joined.size(), joined) != 0 || d.fields != fields)
        std::abort();
    return 0;
}
