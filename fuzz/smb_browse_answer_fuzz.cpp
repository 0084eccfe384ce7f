// SPDX-License-Identifier: GPL-3.0-or-later
// The browse helper's answers as the program reads them: any bytes, taken a
// line at a time, then cleaned. Nothing crashes, every entry taken stays in
// its bounds and reads back from its own line, and the cleaned list keeps
// the limits of a browse list.
#include "winapi/codepage.h"
#include "winapi/smb/browse_client.h"
#include "winapi/smb/browse_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace smbbrowse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<Entry> raw;
    while (!rest.empty() && raw.size() < wire::kMaxRawEntries) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        Entry e;
        if (wire::parseAnswer(line, &e) != wire::Answer::Entry)
            continue;
        if (e.name.size() > wire::kMaxRawName || e.comment.size() > wire::kMaxRawComment)
            std::abort();
        std::string again = wire::entryLine(e.name, e.comment);
        Entry back;
        if (again.empty() || again.back() != '\n' ||
            wire::parseAnswer(std::string_view(again).substr(0, again.size() - 1), &back) !=
                wire::Answer::Entry ||
            back.name != e.name || back.comment != e.comment)
            std::abort();
        raw.push_back(std::move(e));
    }
    for (const Entry& e : cleanList(raw)) {
        if (e.name.empty() ||
            codepage::ansiToOem(e.name).size() > kMaxNameBytes ||
            e.comment.size() > kMaxCommentBytes)
            std::abort();
        for (unsigned char c : e.name + e.comment)
            if (c < 0x20 || c == 0x7F)
                std::abort();
    }
    return 0;
}
