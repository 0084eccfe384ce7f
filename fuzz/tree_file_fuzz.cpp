// SPDX-License-Identifier: GPL-3.0-or-later
// Any network tree file: reading it ends within its bounds, every level is
// at most one deeper than the node before, and what it gives is written and
// read back unchanged.
#include "core/TreeFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TreeLines nodes =
        parseTreeFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (nodes.size() > MaxTreeNodes)
        std::abort();
    int previous = -1;
    for (const TreeLine& node : nodes) {
        if (node.level < 0 || node.level > previous + 1 || node.text.isEmpty() ||
            node.text.size() > MaxNodeText)
            std::abort();
        previous = node.level;
    }
    // A text that begins with a blank would read back one level deeper.
    for (const TreeLine& node : nodes)
        if (node.text.startsWith(' ') || node.text.startsWith('\t'))
            std::abort();
    if (parseTreeFile(formatTreeFile(nodes)) != nodes)
        std::abort();
    return 0;
}
