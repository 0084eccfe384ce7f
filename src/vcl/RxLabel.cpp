// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/RxLabel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vcl {

// Draws a wrapped, centred caption twice, shadow first, and reports pointer moves and left clicks
// through optional callbacks. Each setter stores its value and schedules a repaint but leaves the
// size alone, so FitHeightToText has to be called again after a change of caption, font or shadow.
TRxLabel::TRxLabel(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name);
    // Moves over a label are the label's, not its form's background.
    setAttribute(Qt::WA_NoMousePropagation);
}

void TRxLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TRxLabel::SetFontColor(const QColor& color) {
    fontColor_ = color;
    update();
}

void TRxLabel::SetShadowColor(const QColor& color) {
    shadowColor_ = color;
    update();
}

void TRxLabel::SetShadowSize(int size) {
    shadowSize_ = size;
    update();
}

void TRxLabel::SetUnderlined(bool on) {
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
    update();
}

namespace {

constexpr int TextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

// Never shrinks the label. It measures with the same wrap width that paintEvent draws with, so
// both break lines alike.
void TRxLabel::FitHeightToText() {
    // Ascent plus descent per line, whatever face stands in for the family.
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, width() - shadowSize_, 1 << 16),
                                                    TextFlags, caption_);
    // An empty caption still takes one line.
    const int height = std::max(needed.height(), fontMetrics().ascent() + fontMetrics().descent());
    if (this->height() < height + shadowSize_)
        resize(width(), height + shadowSize_);
}

void TRxLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // With a width of 100 and a shadow of 2, the text spans x 2 to 100 and its shadow 0 to 98.
    const QRect area = rect().adjusted(shadowSize_, shadowSize_, 0, 0);
    if (shadowSize_ > 0) {
        painter.setPen(shadowColor_);
        painter.drawText(area.translated(-shadowSize_, -shadowSize_), TextFlags, caption_);
    }
    painter.setPen(fontColor_);
    painter.drawText(area, TextFlags, caption_);
}

void TRxLabel::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove();
    event->accept();
}

void TRxLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The release still arrives here after the pointer was dragged off the label, and then it is
    // no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        OnClick)
        OnClick();
    event->accept();
}

} // namespace vcl
