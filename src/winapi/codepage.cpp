#include "winapi/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace codepage {
namespace {

std::string settingOr(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(fallback);
}

// How many input bytes one unconvertible character takes, per input encoding.
enum class Unit { Byte, Utf8, Utf16 };

std::size_t unitLength(Unit unit, const char* at, std::size_t left) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    std::size_t n = 1;
    switch (unit) {
    case Unit::Byte:
        n = 1;
        break;
    case Unit::Utf8:
        n = b(0) < 0x80             ? 1
            : (b(0) & 0xE0) == 0xC0 ? 2
            : (b(0) & 0xF0) == 0xE0 ? 3
            : (b(0) & 0xF8) == 0xF0 ? 4
                                    : 1;
        break;
    case Unit::Utf16:
        n = (left >= 2 && b(1) >= 0xD8 && b(1) < 0xDC) ? 4 : 2;
        break;
    }
    return std::min(n, left);
}

// This thread's converters, one per pair of encodings, kept open: opening one
// loads the system's conversion module, and closing it unloads the module
// again, which cost more than the conversion of a message.
class Converters {
public:
    ~Converters() {
        for (auto& [pair, cd] : open_)
            iconv_close(cd);
    }
    iconv_t get(const std::string& from, const std::string& to) {
        for (auto& [pair, cd] : open_)
            if (pair.first == from && pair.second == to) {
                iconv(cd, nullptr, nullptr, nullptr, nullptr); // the initial state
                return cd;
            }
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("unknown code page " + from + " or " + to);
        open_.emplace_back(std::pair(from, to), cd);
        return cd;
    }

private:
    // A handful at most: the two code pages with UTF-8 and UTF-16.
    std::vector<std::pair<std::pair<std::string, std::string>, iconv_t>> open_;
};

// Converts with iconv; a character the target cannot hold (or a broken input
// sequence) becomes `replacement`, already in the target encoding.
std::string convert(std::string_view input, const std::string& from, const std::string& to,
                    std::string_view replacement, Unit unit) {
    thread_local Converters converters;
    iconv_t cd = converters.get(from, to);
    std::string out(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    auto reserve = [&](std::size_t extra) {
        if (out.size() - used < extra)
            out.resize(out.size() * 2 + extra);
    };
    while (inLeft > 0) {
        char* dst = out.data() + used;
        std::size_t outLeft = out.size() - used;
        std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
        used = dst - out.data();
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            reserve(out.size());
            continue;
        }
        std::size_t step = unitLength(unit, in, inLeft);
        in += step;
        inLeft -= step;
        reserve(replacement.size() + 16);
        out.replace(used, replacement.size(), replacement);
        used += replacement.size();
    }
    out.resize(used);
    return out;
}

} // namespace

const std::string& name(Page page) {
    static const std::string ansi = settingOr("WISPEL_ANSI_CODEPAGE", "CP1251");
    static const std::string oem = settingOr("WISPEL_OEM_CODEPAGE", "CP866");
    return page == Page::Ansi ? ansi : oem;
}

std::string toUtf8(std::string_view bytes, Page page) {
    return convert(bytes, name(page), "UTF-8", "?", Unit::Byte);
}

std::string fromUtf8(std::string_view utf8, Page page) {
    return convert(utf8, "UTF-8", name(page), "?", Unit::Utf8);
}

std::u16string toUtf16(std::string_view bytes, Page page) {
    std::string raw = convert(bytes, name(page), "UTF-16LE", std::string("?\0", 2), Unit::Byte);
    std::u16string out(raw.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                       (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return out;
}

std::string fromUtf16(std::u16string_view text, Page page) {
    std::string raw;
    raw.reserve(text.size() * 2);
    for (char16_t c : text) {
        raw += static_cast<char>(c & 0xFF);
        raw += static_cast<char>(c >> 8);
    }
    return convert(raw, "UTF-16LE", name(page), "?", Unit::Utf16);
}

std::string ansiToOem(std::string_view ansi) {
    return convert(ansi, name(Page::Ansi), name(Page::Oem), "?", Unit::Byte);
}

std::string oemToAnsi(std::string_view oem) {
    return convert(oem, name(Page::Oem), name(Page::Ansi), "?", Unit::Byte);
}

std::string upper(std::string_view bytes, Page page) {
    std::u16string wide = toUtf16(bytes, page);
    for (char16_t& c : wide) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
        else if (c >= 0x0430 && c <= 0x044F) // а..я
            c = static_cast<char16_t>(c - 0x20);
        else if (c >= 0x0450 && c <= 0x045F) // ѐ..џ
            c = static_cast<char16_t>(c - 0x50);
    }
    return fromUtf16(wide, page);
}

} // namespace codepage
