// SPDX-License-Identifier: GPL-3.0-or-later
// Any hosts file: reading it ends, and what it gives is written and read
// back unchanged.
#include "core/Hosts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const THostList hosts =
        parseHostFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parseHostFile(formatHostFile(hosts)) != hosts)
        std::abort();
    return 0;
}
