// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Shape.h"

#include <QMouseEvent>
#include <QPainter>

namespace vcl {

// Paints a filled, black-framed rectangle in its brush colour and reports presses through an
// optional callback.
TShape::TShape(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name);
}

void TShape::SetBrushColor(const QColor& color) {
    brush_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(brush_);
    // The frame's pen reaches one pixel past the size given: a 20 pixel wide shape passes 19 to
    // stay inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TShape::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (OnMouseDown)
        OnMouseDown();
}

} // namespace vcl
