// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/codepage_bestfit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace codepage {
namespace {

struct Fit {
    char16_t from;
    std::u16string_view to;
};

// Sorted by character.
constexpr Fit kFits[] = {
    {u'\u00A0', u" "},   // no-break space
    {u'\u00AB', u"\""},  // «
    {u'\u00AD', u"-"},   // soft hyphen
    {u'\u00BB', u"\""},  // »
    {u'\u2002', u" "},   // en space
    {u'\u2003', u" "},   // em space
    {u'\u2004', u" "},   // three-per-em space
    {u'\u2005', u" "},   // four-per-em space
    {u'\u2006', u" "},   // six-per-em space
    {u'\u2007', u" "},   // figure space
    {u'\u2008', u" "},   // punctuation space
    {u'\u2009', u" "},   // thin space
    {u'\u200A', u" "},   // hair space
    {u'\u2010', u"-"},   // hyphen
    {u'\u2011', u"-"},   // non-breaking hyphen
    {u'\u2012', u"-"},   // figure dash
    {u'\u2013', u"-"},   // en dash
    {u'\u2014', u"-"},   // em dash
    {u'\u2015', u"-"},   // horizontal bar
    {u'\u2018', u"'"},   // ‘
    {u'\u2019', u"'"},   // ’
    {u'\u201A', u"'"},   // ‚
    {u'\u201B', u"'"},   // ‛
    {u'\u201C', u"\""},  // “
    {u'\u201D', u"\""},  // ”
    {u'\u201E', u"\""},  // „
    {u'\u201F', u"\""},  // ‟
    {u'\u2026', u"..."}, // …
    {u'\u202F', u" "},   // narrow no-break space
    {u'\u2032', u"'"},   // prime
    {u'\u2033', u"\""},  // double prime
    {u'\u2039', u"<"},   // ‹
    {u'\u203A', u">"},   // ›
    {u'\u205F', u" "},   // medium mathematical space
    {u'\u2212', u"-"},   // minus sign
};
constexpr std::size_t kFitCount = std::size(kFits);

static_assert(std::is_sorted(std::begin(kFits), std::end(kFits),
                             [](const Fit& a, const Fit& b) { return a.from < b.from; }));

const Fit* findFit(char16_t c) {
    const Fit* it = std::lower_bound(std::begin(kFits), std::end(kFits), c,
                                     [](const Fit& f, char16_t v) { return f.from < v; });
    return it != std::end(kFits) && it->from == c ? it : nullptr;
}

// Which characters of the table the page lacks: those that do not come
// back from the page as themselves.
using Lacks = std::array<bool, kFitCount>;

Lacks lacksOf(Page page) {
    Lacks lacks{};
    for (std::size_t i = 0; i < kFitCount; ++i) {
        const std::u16string one(1, kFits[i].from);
        lacks[i] = toUtf16(fromUtf16(one, page), page) != one;
    }
    return lacks;
}

// Each page is asked once, and only when a text needs it: asking for a
// character outside a page makes that page search its one-way mappings.
const Lacks& lacks(Page page) {
    if (page == Page::Ansi) {
        static const Lacks ansi = lacksOf(Page::Ansi);
        return ansi;
    }
    static const Lacks oem = lacksOf(Page::Oem);
    return oem;
}

} // namespace

std::u16string bestFit(std::u16string_view text, Page page) {
    std::u16string out;
    out.reserve(text.size());
    const Lacks* pageLacks = nullptr; // looked at on the first character of the table
    for (char16_t c : text) {
        const Fit* fit = c >= kFits[0].from ? findFit(c) : nullptr;
        if (fit && !pageLacks)
            pageLacks = &lacks(page);
        if (fit && (*pageLacks)[std::size_t(fit - kFits)])
            out += fit->to;
        else
            out += c;
    }
    return out;
}

std::string messageFromUtf16(std::u16string_view text, Page page) {
    return fromUtf16(bestFit(text, page), page);
}

std::string messageAnsiToOem(std::string_view ansi) {
    return messageFromUtf16(toUtf16(ansi, Page::Ansi), Page::Oem);
}

} // namespace codepage
