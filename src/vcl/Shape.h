// SPDX-License-Identifier: GPL-3.0-or-later
// A filled rectangle with a thin frame, such as a colour square.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace vcl {

class TShape : public QWidget {
    Q_OBJECT
public:
    TShape(QWidget* parent, const QString& name);

    QColor BrushColor() const { return brush_; }
    void SetBrushColor(const QColor& color);

    // Any mouse button pressed on the shape.
    std::function<void()> OnMouseDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor brush_ = Qt::white;
};

} // namespace vcl
