// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Colors.h"

#include <QApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace {
bool isSystemColor(std::uint32_t value) {
    return (value & 0xFF000000u) == 0x80000000u;
}
} // namespace

QColor colorFromValue(std::uint32_t value) {
    if (isSystemColor(value)) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFF) {
        case 4:  // menu
        case 15: // button face
            return palette.color(QPalette::Button);
        case 5: // window
            return palette.color(QPalette::Base);
        case 7: // menu text
        case 8: // window text
            return palette.color(QPalette::Text);
        case 13:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        case 16:
            return palette.color(QPalette::Mid);
        case 17:
            return palette.color(QPalette::Disabled, QPalette::Text);
        case 18:
            return palette.color(QPalette::ButtonText);
        case 20:
            return palette.color(QPalette::Light);
        case 21:
            return palette.color(QPalette::Shadow);
        case 22:
            return palette.color(QPalette::Midlight);
        case 23:
            return palette.color(QPalette::ToolTipText);
        case 24:
            return palette.color(QPalette::ToolTipBase);
        default:
            return palette.color(QPalette::WindowText);
        }
    }
    return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
}

namespace {
// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor textColorOn(std::uint32_t text, std::uint32_t background) {
    const QColor color = colorFromValue(text);
    if (!isSystemColor(text) || isSystemColor(background))
        return color;
    const QColor back = colorFromValue(background);
    // Below this ratio text is hard to read (the usual guideline for body text).
    constexpr double kReadable = 4.5;
    if (contrast(color, back) >= kReadable)
        return color;
    const QColor black(Qt::black), white(Qt::white);
    return contrast(black, back) >= contrast(white, back) ? black : white;
}
