// SPDX-License-Identifier: GPL-3.0-or-later
// Where the pieces of a history row's text go: the prefix, the bold name and
// the wrapped message text. Painting and the row height both come from here.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QString>

struct TextStyle {
    bool bold = false;
    bool italic = false;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual int width(const QString& text, TextStyle style) const = 0;
    // 0 for an empty text, the line height otherwise.
    virtual int height(const QString& text, TextStyle style) const = 0;
};

// Measures with a font and its bold/italic variants.
class FontMeasurer : public TextMeasurer {
public:
    explicit FontMeasurer(const QFont& font);
    int width(const QString& text, TextStyle style) const override;
    int height(const QString& text, TextStyle style) const override;
    QFont font(TextStyle style) const;
    int ascent(TextStyle style) const { return metrics(style).ascent(); }

private:
    const QFontMetrics& metrics(TextStyle style) const;
    QFont fonts_[4];
    QFontMetrics metrics_[4];
};

struct HistoryCellInput {
    QString text; // the cell text as composed
    QString name; // what is drawn in bold: the peer, or its alias
    bool italic = false;
    int left = 0; // the cell; right is one past its last pixel
    int top = 0;
    int right = 0;
    int rowHeight = 0; // the row's current height
};

struct HistoryRun {
    enum Kind { Prefix, Name, Text } kind;
    QString text;
    QPoint at; // top-left of the text
};

struct HistoryCellLayout {
    QList<HistoryRun> runs;
    int neededHeight = 0;
};

HistoryCellLayout layoutHistoryCell(const HistoryCellInput& cell, const TextMeasurer& measure);

// The prefix ("От ", "Для ") is everything up to the first blank; the name as
// written into the text runs up to the first "(" or ":".
struct HistoryTextParts {
    QString prefix;
    QString writtenName;
    QString rest;
};
HistoryTextParts splitHistoryText(const QString& text);
