// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/HistoryLayout.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

// Where a word may be broken: between characters as the reader sees them,
// so a letter with its accents or a surrogate pair stays whole.
std::vector<qsizetype> characterBounds(const QString& text) {
    // Holds one entry more than there are characters, from 0 to the text's size. A letter with a
    // combining accent followed by x gives 0, 2, 3; an empty text gives just 0.
    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        bounds.push_back(finder.position());
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

// The width of each character that bounds mark, each measured once however
// often it comes (a long link repeats its letters), so breaking a long word
// costs about one measurement a distinct character, not several a line.
std::vector<int> characterWidths(const QString& text, const std::vector<qsizetype>& bounds,
                                 const TextMeasurer& measure, TextStyle style) {
    std::vector<int> widths;
    // Entry i is the width from bounds[i] to bounds[i + 1], so there is one width fewer than there
    // are bounds.
    widths.reserve(bounds.size());
    // The text alone is enough as the key, because the whole call uses one style.
    QHash<QString, int> known;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QString c = text.mid(bounds[i], bounds[i + 1] - bounds[i]);
        auto it = known.constFind(c);
        if (it == known.constEnd())
            it = known.insert(c, measure.width(c, style));
        widths.push_back(*it);
    }
    return widths;
}

// How many characters from `from` on fit into room.
std::size_t charactersThatFit(const std::vector<int>& widths, std::size_t from, int room) {
    std::size_t n = 0;
    // A character that ends exactly at the edge still fits. Widths 5, 5, 5 in a room of 12 give 2;
    // no room, or a negative one, gives 0 for characters with a width.
    for (int used = 0; from + n < widths.size() && used + widths[from + n] <= room; ++n)
        used += widths[from + n];
    return n;
}

int styleIndex(TextStyle style) {
    // Bold is bit 0 and italic bit 1, giving 0 to 3. styled reads the same bits, so the two must
    // change together.
    return (style.bold ? 1 : 0) | (style.italic ? 2 : 0);
}

QFont styled(QFont font, int index) {
    font.setBold(index & 1);
    font.setItalic(index & 2);
    return font;
}

} // namespace

// The metrics are made from fonts_, which must therefore stay declared before metrics_ in the
// class.
FontMeasurer::FontMeasurer(const QFont& font)
    : fonts_{styled(font, 0), styled(font, 1), styled(font, 2), styled(font, 3)},
      metrics_{QFontMetrics(fonts_[0]), QFontMetrics(fonts_[1]), QFontMetrics(fonts_[2]),
               QFontMetrics(fonts_[3])} {}

const QFontMetrics& FontMeasurer::metrics(TextStyle style) const {
    return metrics_[styleIndex(style)];
}

QFont FontMeasurer::font(TextStyle style) const {
    return fonts_[styleIndex(style)];
}

int FontMeasurer::width(const QString& text, TextStyle style) const {
    return metrics(style).horizontalAdvance(text);
}

int FontMeasurer::height(const QString& text, TextStyle style) const {
    // The 0 tells layoutHistoryCell that a token has nothing to draw.
    return text.isEmpty() ? 0 : metrics(style).height();
}

// "A bob(x): hi" gives the prefix "A ", the name "bob" and the rest "(x): hi"; the sign that ends
// the name stays in the rest. Without a blank the prefix is empty, and without "(" or ":" the name
// is empty and its text stays in the rest.
HistoryTextParts splitHistoryText(const QString& text) {
    HistoryTextParts parts;
    QString work = text;
    const qsizetype blank = work.indexOf(u' ');
    if (blank >= 0) {
        parts.prefix = work.left(blank + 1);
        work.remove(0, blank + 1);
    }
    const qsizetype paren = work.indexOf(u'(');
    const qsizetype colon = work.indexOf(u':');
    qsizetype cut = -1;
    if (paren >= 0 && colon >= 0)
        cut = std::min(paren, colon);
    else
        cut = paren >= 0 ? paren : colon;
    if (cut >= 0) {
        parts.writtenName = work.left(cut);
        work.remove(0, cut);
    }
    parts.rest = work;
    return parts;
}

HistoryCellLayout layoutHistoryCell(const HistoryCellInput& cell, const TextMeasurer& measure) {
    HistoryCellLayout out;
    // Stays the result when the rest is empty; otherwise each drawn token or line break overwrites
    // it, and since y never goes up, the last value covers all lines.
    out.neededHeight = cell.rowHeight;
    const HistoryTextParts parts = splitHistoryText(cell.text);
    const TextStyle plain{false, cell.italic};
    const TextStyle bold{true, cell.italic};

    int x = cell.left;
    int y = cell.top;
    out.runs.append({HistoryRun::Prefix, parts.prefix, {x, y}});
    x += measure.width(parts.prefix, plain);

    // An italic name leans into what follows; a blank keeps them apart.
    const QString name = cell.italic ? cell.name + u' ' : cell.name;
    out.runs.append({HistoryRun::Name, name, {x, y}});
    x += measure.width(name, bold);

    // A view into parts.rest, which has to live as long as the loop; the tokens are copies.
    QStringView work(parts.rest);
    while (!work.isEmpty()) {
        const qsizetype blank = work.indexOf(u' ');
        const qsizetype crlf = work.indexOf(u"\r\n");
        QString token;
        bool lineBreak = false;
        // The nearer separator wins: in "ab\r\ncd ef" the break at 2 comes before the blank at 6,
        // so the token is "ab". A blank stays with its word and counts in its width, while the
        // line break is dropped.
        if (crlf >= 0 && (blank < 0 || crlf < blank)) {
            token = work.left(crlf).toString();
            work = work.mid(crlf + 2);
            lineBreak = true;
        } else if (blank >= 0) {
            token = work.left(blank + 1).toString();
            work = work.mid(blank + 1);
        } else {
            token = work.toString();
            work = {};
        }
        const int h = measure.height(token, plain);
        const int w = h != 0 ? measure.width(token, plain) : 0;
        if (h != 0 && w > cell.right - cell.left) {
            // Wider than a whole line (a link, say): broken anywhere, each
            // piece filling what is left of its line, so all of it shows.
            const std::vector<qsizetype> bounds = characterBounds(token);
            const std::vector<int> widths = characterWidths(token, bounds, measure, plain);
            std::size_t done = 0;
            while (done + 1 < bounds.size()) {
                std::size_t n = charactersThatFit(widths, done, cell.right - x);
                // Nothing fits behind what is already on the line, so the next line is tried. At
                // the left edge that would repeat for ever, so there one character is taken
                // regardless.
                if (n == 0 && x > cell.left) {
                    x = cell.left;
                    y += h;
                    continue;
                }
                n = std::max<std::size_t>(n, 1); // a line narrower than one character
                // With 25 characters of width 10, a line of 100 and x at 60, the pieces have 4,
                // 10, 10 and 1 characters.
                const QString piece = token.mid(bounds[done], bounds[done + n] - bounds[done]);
                out.runs.append({HistoryRun::Text, piece, {x, y}});
                for (std::size_t i = done; i < done + n; ++i)
                    x += widths[i];
                out.neededHeight = h + y - cell.top;
                done += n;
                // After the last piece x stays behind it, so the next word continues on that line.
                if (done + 1 < bounds.size()) {
                    x = cell.left;
                    y += h;
                }
            }
        } else if (h != 0) {
            // The token is no wider than a line here, so one move to the next line is enough.
            if (x + w > cell.right) {
                x = cell.left;
                y += h;
            }
            out.runs.append({HistoryRun::Text, token, {x, y}});
            x += w;
            out.neededHeight = h + y - cell.top;
        }
        if (lineBreak) {
            // Measured on a blank because the token may be empty, as between two breaks in a row.
            // The new line counts even if nothing follows: "hi\r\n" at a line height of 13 needs
            // 26.
            const int blankHeight = measure.height(QStringLiteral(" "), plain);
            x = cell.left;
            y += blankHeight;
            out.neededHeight = blankHeight + y - cell.top;
        }
    }
    return out;
}
