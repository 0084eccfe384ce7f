// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/PropGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int Size = 16;

void arrow(QPainter& p, bool up) {
    QPainterPath path;
    // The head's base stays at y = 8 while tip and tail swap ends: up has its tip at 2 and tail at
    // 14, down the reverse.
    const double tip = up ? 2 : 14, base = up ? 8 : 8, tail = up ? 14 : 2;
    path.moveTo(8, tip);
    path.lineTo(14, base);
    path.lineTo(10.5, base);
    path.lineTo(10.5, tail);
    path.lineTo(5.5, tail);
    path.lineTo(5.5, base);
    path.lineTo(2, base);
    path.closeSubpath();
    p.setPen(QPen(QColor(0, 60, 0), 1));
    p.setBrush(QColor(40, 160, 40));
    p.drawPath(path);
}

} // namespace

QIcon propGlyph(PropGlyph glyph) {
    QPixmap pm(Size, Size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case PropGlyph::Ok:
        p.setPen(QPen(QColor(0, 140, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
        break;
    case PropGlyph::Cancel:
    case PropGlyph::Delete:
        p.setPen(QPen(QColor(200, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case PropGlyph::Lookup: // a magnifying glass over the network
        p.setPen(QPen(QColor(30, 30, 120), 2));
        p.setBrush(QColor(190, 220, 255));
        p.drawEllipse(QRectF(2, 2, 8, 8));
        p.setPen(QPen(QColor(90, 60, 20), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case PropGlyph::AutoColor: { // four colour drops
        const QColor colors[] = {Qt::red, QColor(0, 170, 0), Qt::blue, QColor(230, 200, 0)};
        for (int i = 0; i < 4; ++i) {
            p.setPen(Qt::black);
            p.setBrush(colors[i]);
            // i % 2 picks the column and i / 2 the row: i = 2 gives x 1.5 and y 8.5, a 6-pixel
            // square one pixel below the first.
            p.drawRect(QRectF(1.5 + (i % 2) * 7, 1.5 + (i / 2) * 7, 6, 6));
        }
        break;
    }
    case PropGlyph::Up:
    case PropGlyph::Down:
        arrow(p, glyph == PropGlyph::Up);
        break;
    case PropGlyph::Sort: {
        QFont f = p.font();
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0, 0, 140));
        // The letters keep to the left 10 columns, which leaves the arrow around x = 13 clear.
        p.drawText(QRect(0, 0, 10, 8), Qt::AlignCenter, "A");
        p.drawText(QRect(0, 8, 10, 8), Qt::AlignCenter, "Я");
        p.setPen(QPen(QColor(0, 120, 0), 1.5));
        p.drawLine(QPointF(13, 2), QPointF(13, 14));
        p.drawLine(QPointF(10.5, 11.5), QPointF(13, 14));
        p.drawLine(QPointF(15.5, 11.5), QPointF(13, 14));
        break;
    }
    case PropGlyph::Add:
        p.setPen(QPen(QColor(0, 140, 0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        break;
    }
    return QIcon(pm);
}
