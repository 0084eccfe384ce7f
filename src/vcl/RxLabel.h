// SPDX-License-Identifier: GPL-3.0-or-later
// A label whose text has a shadow, with a fixed size: the text is drawn
// once in the shadow colour, offset to the top left by ShadowSize pixels,
// then in the font colour on top.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace vcl {

class TRxLabel : public QWidget {
    Q_OBJECT
public:
    explicit TRxLabel(QWidget* parent, const QString& name);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color);
    void SetShadowColor(const QColor& color);
    int ShadowSize() const { return shadowSize_; }
    void SetShadowSize(int size);
    bool Underlined() const { return font().underline(); }
    void SetUnderlined(bool on);

    // The size stays fixed, but never cuts the text off: the height grows to
    // what the font's lines and the shadow take.
    void FitHeightToText();

    // Pointer moves over the label (it tracks the mouse once set), and a
    // left click.
    std::function<void()> OnMouseMove;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
    QColor fontColor_ = Qt::black;
    QColor shadowColor_ = Qt::gray;
    int shadowSize_ = 1;
};

} // namespace vcl
