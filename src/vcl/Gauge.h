// SPDX-License-Identifier: GPL-3.0-or-later
// A horizontal gauge as the form library draws it: a framed box and a flat
// bar of one colour. The style's own bar (shaded, striped, recoloured
// through a style sheet) costs far more per frame.
#pragma once

#include <QColor>
#include <QProgressBar>

namespace vcl {

class TGauge : public QProgressBar {
    Q_OBJECT
public:
    TGauge(QWidget* parent, const QString& name);

    QColor ForeColor() const { return foreColor_; }
    void SetForeColor(const QColor& color);
    // The bar's part of the groove for the present value.
    QRect BarRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor foreColor_{Qt::darkBlue};
};

} // namespace vcl
