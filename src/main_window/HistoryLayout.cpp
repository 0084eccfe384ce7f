/*
 * Splits a history row's text into prefix, name and message, and works out where each piece goes
 * and how tall the row must be. layoutHistoryCell places the prefix and the bold name on the first
 * line, then breaks the rest into words that wrap at the cell's right edge. It takes sizes only
 * from the TextMeasurer it is given, so it needs no painter; FontMeasurer answers from four
 * variants of one font made in advance.
 */
#include "main_window/HistoryLayout.h"

#include <algorithm>

namespace {

// Bold counts 1 and italic 2, so bold italic is 3; styled() reads the same bits back, which keeps
// the order of fonts_ and metrics_ in step with this index.
int styleIndex(TextStyle style) {
    return (style.bold ? 1 : 0) | (style.italic ? 2 : 0);
}

QFont styled(QFont font, int index) {
    font.setBold(index & 1);
    font.setItalic(index & 2);
    return font;
}

} // namespace

// The metrics are made from fonts_, so fonts_ has to stay declared before metrics_ in the class.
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
    return text.isEmpty() ? 0 : metrics(style).height();
}

HistoryTextParts splitHistoryText(const QString& text) {
    HistoryTextParts parts;
    QString work = text;
    const qsizetype blank = work.indexOf(u' ');
    if (blank >= 0) {
        parts.prefix = work.left(blank + 1);
        work.remove(0, blank + 1);
    }
    // Whichever sign comes first ends the name: "To Bob (10:05): hi" gives "To ", "Bob " and
    // "(10:05): hi". With neither sign the name stays empty and the text after the prefix is all
    // rest.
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
    // The current height stands unless a word or a line break below replaces it.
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

    QStringView work(parts.rest);
    while (!work.isEmpty()) {
        const qsizetype blank = work.indexOf(u' ');
        const qsizetype crlf = work.indexOf(u"\r\n");
        QString token;
        bool lineBreak = false;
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
        if (h != 0) {
            const int w = measure.width(token, plain);
            // A word's width includes its trailing blank. With left 0, right 100, x 60 and a word
            // 50 wide, 110 is past the edge, so the word starts the next line.
            if (x + w > cell.right) {
                x = cell.left;
                y += h;
            }
            out.runs.append({HistoryRun::Text, token, {x, y}});
            x += w;
            out.neededHeight = h + y - cell.top;
        }
        if (lineBreak) {
            // An empty token has height 0, so the line step is measured on a blank; consecutive
            // breaks thus still leave empty lines.
            const int blankHeight = measure.height(QStringLiteral(" "), plain);
            x = cell.left;
            y += blankHeight;
            out.neededHeight = blankHeight + y - cell.top;
        }
    }
    return out;
}
