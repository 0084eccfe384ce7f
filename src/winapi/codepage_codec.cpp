// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/codepage_codec.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace codepage {
namespace {

// How many input bytes one unconvertible character takes, per input encoding.
enum class Unit { Byte, Utf8, Utf16 };

std::size_t utf8Length(unsigned char lead) {
    return lead < 0x80             ? 1
           : (lead & 0xE0) == 0xC0 ? 2
           : (lead & 0xF0) == 0xE0 ? 3
           : (lead & 0xF8) == 0xF0 ? 4
                                   : 1;
}

bool highSurrogate(char32_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
bool lowSurrogate(char32_t c) {
    return c >= 0xDC00 && c < 0xE000;
}
bool surrogate(char32_t c) {
    return c >= 0xD800 && c < 0xE000;
}

std::size_t unitLength(Unit unit, const char* at, std::size_t left) {
    std::size_t n = 1;
    switch (unit) {
    case Unit::Byte:
        n = 1;
        break;
    case Unit::Utf8:
        n = utf8Length(static_cast<unsigned char>(at[0]));
        break;
    case Unit::Utf16:
        n = (left >= 2 && static_cast<unsigned char>(at[1]) >= 0xD8 &&
             static_cast<unsigned char>(at[1]) < 0xDC)
                ? 4
                : 2;
        break;
    }
    return std::min(n, left);
}

// This thread's converters, one per pair of encodings, kept open: opening one
// loads the system's conversion module, and closing it unloads the module
// again, which cost more than the conversion of a message. Only pages that
// are not single-byte come here.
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

std::u16string fromLittleEndian(const std::string& raw) {
    std::u16string out(raw.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                       (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return out;
}

std::string toLittleEndian(std::u16string_view text) {
    std::string raw;
    raw.reserve(text.size() * 2);
    for (char16_t c : text) {
        raw += static_cast<char>(c & 0xFF);
        raw += static_cast<char>(c >> 8);
    }
    return raw;
}

constexpr char32_t kNoChar = 0xFFFFFFFF;
constexpr std::int16_t kDrop = -1, kUnknown = -2;

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // One conversion from the initial state, with what a stateful page would
    // still hold back. nullopt when iconv refuses the input.
    std::optional<std::string> whole(std::string_view input) {
        Run r = run(input);
        return r.ok ? std::optional<std::string>(std::string(r.out, r.total)) : std::nullopt;
    }
    // Whether iconv keeps the input back until more comes or the end, as a
    // page that combines a letter with the marks after it does.
    bool holdsBack(std::string_view input) {
        Run r = run(input);
        return r.ok && r.beforeEnd == 0 && r.total > 0;
    }
    iconv_t handle() { return cd_; }

private:
    struct Run {
        bool ok = false;
        char out[32];
        std::size_t beforeEnd = 0; // bytes written before the end of the input was told
        std::size_t total = 0;
    };
    // The whole input, then its end, from the initial state.
    Run run(std::string_view input) {
        Run r;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char* dst = r.out;
        std::size_t outLeft = sizeof r.out;
        if (iconv(cd_, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return r;
        r.beforeEnd = static_cast<std::size_t>(dst - r.out);
        r.ok = iconv(cd_, nullptr, nullptr, &dst, &outLeft) != static_cast<std::size_t>(-1);
        r.total = static_cast<std::size_t>(dst - r.out);
        return r;
    }

    iconv_t cd_;
};

// iconv's own wide characters: UTF-32 in the machine's order, converted
// without a step of their own.
constexpr const char* kWide = "WCHAR_T";
static_assert(sizeof(wchar_t) == sizeof(char32_t));

std::string wide(char32_t c) {
    return std::string(reinterpret_cast<const char*>(&c), sizeof c);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character of a well-formed UTF-8 sequence of `n` bytes, n as its first
// byte announces; nullopt for an overlong form, a surrogate, a value past
// U+10FFFF or a sequence cut short.
std::optional<char32_t> decodeUtf8(const unsigned char* p, std::size_t n, std::size_t left) {
    if (n > left)
        return std::nullopt;
    if (n == 1)
        return p[0] < 0x80 ? std::optional<char32_t>(p[0]) : std::nullopt;
    char32_t c = p[0] & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[n] || surrogate(c) || c > 0x10FFFF)
        return std::nullopt;
    return c;
}

// Characters and their bytes: the basic plane in blocks of 256 (the block of
// each high byte, 0 for most, whose entries are all `absent`), then the
// characters past it, sorted.
struct CharMap {
    std::array<std::uint16_t, 256> blockOf{};
    std::vector<std::array<std::int16_t, 256>> blocks;
    std::vector<std::pair<char32_t, std::int16_t>> beyond;
    std::int16_t absent;

    explicit CharMap(std::int16_t absent) : absent(absent) { blocks.emplace_back().fill(absent); }
    std::int16_t find(char32_t c) const {
        if (c < 0x10000)
            return blocks[blockOf[c >> 8]][c & 0xFF];
        auto it = std::lower_bound(beyond.begin(), beyond.end(), c,
                                   [](const auto& e, char32_t v) { return e.first < v; });
        return it != beyond.end() && it->first == c ? it->second : absent;
    }
    void set(char32_t c, std::int16_t b) {
        if (c >= 0x10000) {
            beyond.emplace_back(c, b);
            return;
        }
        if (blockOf[c >> 8] == 0) {
            blockOf[c >> 8] = static_cast<std::uint16_t>(blocks.size());
            blocks.emplace_back().fill(absent);
        }
        blocks[blockOf[c >> 8]][c & 0xFF] = b;
    }
    void finish() {
        blocks.shrink_to_fit();
        std::sort(beyond.begin(), beyond.end());
        beyond.erase(std::unique(beyond.begin(), beyond.end()), beyond.end());
        beyond.shrink_to_fit();
    }
};

// Not in the page's own characters: ask the characters found outside it.
constexpr std::int16_t kElsewhere = -3;

// What iconv writes for one character: a byte, kDrop, nullopt when it refuses
// the character, or a string of several bytes.
struct Written {
    std::optional<std::int16_t> byte;
    bool refused = false;
};

Written write(Iconv& encoder, char32_t c) {
    std::optional<std::string> out = encoder.whole(wide(c));
    if (!out)
        return {std::nullopt, errno == EILSEQ};
    if (out->empty())
        return {kDrop};
    if (out->size() == 1)
        return {static_cast<unsigned char>((*out)[0])};
    return {};
}

} // namespace

struct Codec::Tables {
    std::string name;
    // The character of each byte, kNoChar where the page has none.
    std::array<char32_t, 256> chars;
    // Each byte's text in UTF-8 ('?' where the page has no character).
    std::array<std::array<char, 4>, 256> utf8;
    std::array<std::uint8_t, 256> utf8Length;
    // Whether a byte stands for a character past the basic plane (two
    // UTF-16 units).
    bool pairs = false;
    // The page's own characters: their byte, kDrop or kUnknown.
    CharMap own{kElsewhere};
    // Characters outside the page that iconv still writes as one of its
    // bytes (one-way mappings) or takes without a trace. Finding them means
    // running most of Unicode through iconv, so that waits for the first
    // character the page does not hold.
    mutable std::once_flag searched;
    mutable CharMap found{kUnknown};

    // A byte, kDrop (iconv takes the character without a trace, as it does
    // Unicode's tag characters) or kUnknown ('?').
    std::int16_t encode(char32_t c) const {
        const std::int16_t b = own.find(c);
        return b != kElsewhere ? b : encodeElsewhere(c);
    }
    static char* put(char* out, std::int16_t b) {
        if (b >= 0)
            *out++ = static_cast<char>(b);
        else if (b == kUnknown)
            *out++ = '?';
        return out;
    }

    static std::unique_ptr<const Tables> load(const std::string& name);

private:
    [[gnu::noinline]] std::int16_t encodeElsewhere(char32_t c) const {
        std::call_once(searched, [this] { search(); });
        return found.find(c);
    }
    void search() const;
};

// Reads a page into tables when iconv shows that every byte is one character
// on its own and each of those characters one byte. Anything else (several
// bytes to a character, shift states, characters combined or held back)
// stays with iconv.
std::unique_ptr<const Codec::Tables> Codec::Tables::load(const std::string& name) {
    auto t = std::make_unique<Tables>();
    t->name = name;
    Iconv decoder(kWide, name);
    Iconv encoder(name, kWide);
    if (!decoder.ok() || !encoder.ok())
        return nullptr;

    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        std::optional<std::string> c = decoder.whole(std::string_view(&byte, 1));
        if (!c) {
            if (errno != EILSEQ)
                return nullptr; // the start of a longer sequence
            t->chars[b] = kNoChar;
            continue;
        }
        if (c->size() != 4 || decoder.holdsBack(std::string_view(&byte, 1)))
            return nullptr;
        char32_t v;
        std::memcpy(&v, c->data(), sizeof v);
        if (v > 0x10FFFF || surrogate(v))
            return nullptr;
        t->chars[b] = v;
        t->pairs = t->pairs || v >= 0x10000;
    }

    for (char32_t c : t->chars) {
        if (c == kNoChar || t->own.find(c) != kElsewhere)
            continue;
        Written w = write(encoder, c);
        if (!w.byte && !w.refused)
            return nullptr;
        t->own.set(c, w.byte.value_or(kUnknown));
    }
    t->own.finish();

    for (int b = 0; b < 256; ++b) {
        std::string text;
        if (t->chars[b] == kNoChar)
            text = "?";
        else
            appendUtf8(text, t->chars[b]);
        std::copy(text.begin(), text.end(), t->utf8[b].begin());
        t->utf8Length[b] = static_cast<std::uint8_t>(text.size());
    }
    return t;
}

// The basic plane but for the page's own characters is run through iconv in
// blocks with the refused characters skipped; a block whose output is more
// than nothing is classified character by character. The other planes hold
// no character of a single-byte page; of them only the tag block is taken
// without a trace. A character iconv writes as several bytes would have kept
// the whole page with iconv had it been seen at load; the page is in tables
// by now, so such a character (and one iconv fails on otherwise) becomes '?'.
void Codec::Tables::search() const {
    Iconv encoder(name, kWide);
    Iconv skipping(name + "//IGNORE", kWide);
    if (!encoder.ok() || !skipping.ok())
        return; // everything outside the page stays '?'
    auto classify = [&](char32_t c) {
        if (std::optional<std::int16_t> b = write(encoder, c).byte)
            found.set(c, *b);
    };

    constexpr char32_t kBlock = 4096;
    std::vector<char32_t> block;
    std::string out(kBlock * 4, '\0');
    for (char32_t first = 0; first < 0x10000; first += kBlock) {
        block.clear();
        for (char32_t c = first; c < first + kBlock; ++c)
            if (!surrogate(c) && own.find(c) == kElsewhere)
                block.push_back(c);
        iconv(skipping.handle(), nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(block.data());
        std::size_t inLeft = block.size() * sizeof(char32_t);
        bool wrote = false;
        while (inLeft > 0) {
            char* dst = out.data();
            std::size_t outLeft = out.size();
            char* before = in;
            std::size_t rc = iconv(skipping.handle(), &in, &inLeft, &dst, &outLeft);
            wrote = wrote || dst != out.data();
            if (rc != static_cast<std::size_t>(-1))
                break;
            if (in == before) {
                // No way past this character but one at a time.
                wrote = true;
                break;
            }
        }
        if (wrote)
            for (char32_t c : block)
                classify(c);
    }
    for (char32_t c = 0xE0000; c < 0xE0080; ++c)
        if (own.find(c) == kElsewhere)
            classify(c);
    found.finish();
}

Codec::Codec(std::string name, Use use) : name_(std::move(name)) {
    if (use == Use::TablesIfSingleByte)
        tables_ = Tables::load(name_);
}

Codec::~Codec() = default;

std::string Codec::toUtf8(std::string_view bytes) const {
    if (!tables_)
        return convert(bytes, name_, "UTF-8", "?", Unit::Byte);
    const Tables& t = *tables_;
    std::size_t size = 0;
    for (char b : bytes)
        size += t.utf8Length[static_cast<unsigned char>(b)];
    // Room for a whole entry at the end, so each is copied in one move.
    std::string out(size + 3, '\0');
    char* o = out.data();
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        std::memcpy(o, t.utf8[u].data(), 4);
        o += t.utf8Length[u];
    }
    out.resize(size);
    return out;
}

std::u16string Codec::toUtf16(std::string_view bytes) const {
    if (!tables_)
        return fromLittleEndian(
            convert(bytes, name_, "UTF-16LE", std::string("?\0", 2), Unit::Byte));
    const Tables& t = *tables_;
    std::size_t size = bytes.size();
    if (t.pairs)
        for (char b : bytes)
            size += t.chars[static_cast<unsigned char>(b)] >= 0x10000 &&
                    t.chars[static_cast<unsigned char>(b)] != kNoChar;
    std::u16string out(size, u'\0');
    char16_t* o = out.data();
    for (char b : bytes) {
        const char32_t c = t.chars[static_cast<unsigned char>(b)];
        if (c == kNoChar) {
            *o++ = u'?';
        } else if (c < 0x10000) {
            *o++ = static_cast<char16_t>(c);
        } else {
            *o++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string Codec::fromUtf8(std::string_view utf8) const {
    if (!tables_)
        return convert(utf8, "UTF-8", name_, "?", Unit::Utf8);
    const Tables& t = *tables_;
    // Never more bytes out than in.
    std::string out(utf8.size(), '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t left = utf8.size();
    while (left > 0) {
        if (*p < 0x80) {
            o = Tables::put(o, t.encode(*p));
            ++p;
            --left;
            continue;
        }
        // A broken sequence is one '?' for as many bytes as its first one
        // announces.
        const std::size_t n = utf8Length(*p);
        if (n == 2 && left >= 2 && *p >= 0xC2 && (p[1] & 0xC0) == 0x80) {
            o = Tables::put(o, t.encode(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
            left -= 2;
            continue;
        }
        std::optional<char32_t> c = decodeUtf8(p, n, left);
        o = Tables::put(o, c ? t.encode(*c) : kUnknown);
        const std::size_t step = std::min(n, left);
        p += step;
        left -= step;
    }
    out.resize(o - out.data());
    return out;
}

std::string Codec::fromUtf16(std::u16string_view text) const {
    if (!tables_)
        return convert(toLittleEndian(text), "UTF-16LE", name_, "?", Unit::Utf16);
    const Tables& t = *tables_;
    std::string out(text.size(), '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < text.size();) {
        const char32_t u = text[i];
        if (highSurrogate(u)) {
            // A high surrogate takes the unit after it along, paired or not.
            if (i + 1 < text.size() && lowSurrogate(text[i + 1]))
                o = Tables::put(o,
                                t.encode(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            else
                *o++ = '?';
            i += 2;
        } else if (lowSurrogate(u)) {
            *o++ = '?';
            ++i;
        } else {
            o = Tables::put(o, t.encode(u));
            ++i;
        }
    }
    out.resize(o - out.data());
    return out;
}

std::string Codec::into(const Codec& target, std::string_view bytes) const {
    if (!tables_ || !target.tables_)
        return convert(bytes, name_, target.name_, "?", Unit::Byte);
    std::string out(bytes.size(), '\0');
    char* o = out.data();
    for (char b : bytes) {
        char32_t c = tables_->chars[static_cast<unsigned char>(b)];
        o = Tables::put(o, c == kNoChar ? kUnknown : target.tables_->encode(c));
    }
    out.resize(o - out.data());
    return out;
}

} // namespace codepage
