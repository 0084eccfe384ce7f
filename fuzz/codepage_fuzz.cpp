// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes, read as text in either page, as UTF-8 and as UTF-16: the
// tables convert them exactly as iconv does.
#include "winapi/codepage_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Runs each input through table and iconv forms of CP1251 and CP866 and aborts on the first
// difference, which the fuzzer sees as a crash. The four codecs are built on the first run and
// reused by later ones.
const codepage::Codec& pageCodec(int i, bool tables) {
    using codepage::Codec;
    static const Codec ansi("CP1251"), oem("CP866");
    static const Codec ansiIconv("CP1251", Codec::Use::Iconv), oemIconv("CP866", Codec::Use::Iconv);
    // Without this, a codec lacking its tables would leave the comparison proving nothing about
    // them.
    if (!ansi.tables() || !oem.tables())
        std::abort();
    return i == 0 ? (tables ? ansi : ansiIconv) : (tables ? oem : oemIconv);
}

void same(bool equal) {
    if (!equal)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::u16string units(size / 2, u'\0');
    // Units are read little-endian: bytes 41 04 give U+0441. An odd last byte is left out.
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    for (int i = 0; i < 2; ++i) {
        const auto& t = pageCodec(i, true);
        const auto& c = pageCodec(i, false);
        same(t.fromUtf8(bytes) == c.fromUtf8(bytes));
        same(t.fromUtf16(units) == c.fromUtf16(units));
        same(t.toUtf8(bytes) == c.toUtf8(bytes));
        same(t.toUtf16(bytes) == c.toUtf16(bytes));
        same(t.into(pageCodec(1 - i, true), bytes) == c.into(pageCodec(1 - i, false), bytes));
    }
    return 0;
}
