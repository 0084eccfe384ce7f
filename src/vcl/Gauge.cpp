// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Gauge.h"

#include <QPainter>

namespace vcl {

TGauge::TGauge(QWidget* parent, const QString& name) : QProgressBar(parent) {
    setObjectName(name);
    setTextVisible(false);
}

void TGauge::SetForeColor(const QColor& color) {
    foreColor_ = color;
    update();
}

QRect TGauge::BarRect() const {
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0 || value() <= minimum() || inner.isEmpty())
        return {};
    const qint64 done = qint64(value()) - minimum();
    const int width = int(qint64(inner.width()) * done / span);
    return {inner.left(), inner.top(), width, inner.height()};
}

void TGauge::paintEvent(QPaintEvent*) {
    // Square, without antialiasing: the style's rounded groove is drawn with
    // antialiased lines, which Qt's raster engine spreads over its pool of
    // threads.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Window).darker(140));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect bar = BarRect();
    if (!bar.isEmpty())
        painter.fillRect(bar, foreColor_);
}

} // namespace vcl
