// SPDX-License-Identifier: GPL-3.0-or-later
// Aligned panels and splitters: children docked to the top, bottom, left or
// right edge of their parent keep their height (or width) and span the
// rest; one child may fill what is left. Sizes are set through SetWidth and
// SetHeight so that the parent lays itself out again at once.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

namespace vcl {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Docks w in its parent. The parent must hold a TAligner (TPanel does).
void SetAlign(QWidget* w, TAlign align);
TAlign GetAlign(const QWidget* w);

// Width or height of w, bounded by its minimum; the parent realigns.
void SetWidth(QWidget* w, int width);
void SetHeight(QWidget* w, int height);

// Lays out the aligned children of a widget. Docked children are placed in
// the order top, bottom, left, right, then the filling one; among children
// of one edge the first docked is the outermost. Hidden children take no
// room.
class TAligner : public QObject {
    Q_OBJECT
public:
    explicit TAligner(QWidget* host);
    static TAligner* of(const QWidget* host);

    void Realign();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend void SetAlign(QWidget*, TAlign);
    void add(QWidget* child, TAlign align);
    void remove(QWidget* child);

    // Each docked child with its edge, kept here: a layout pass reads them
    // for every child and edge, and a look-up of the widget's property by
    // name is far slower.
    struct Docked {
        QPointer<QWidget> widget;
        TAlign align;
    };
    QWidget* host_;
    QList<Docked> children_;
    bool busy_ = false;
};

class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr, const QString& name = {});
    TAligner* Aligner() const { return aligner_; }

private:
    TAligner* aligner_;
};

// A bar between a docked control and the filling one of the same parent:
// dragging it resizes the docked control (the one that touches it on the
// edge side). Moved is emitted after every size change it makes.
class TSplitter : public QWidget {
    Q_OBJECT
public:
    explicit TSplitter(QWidget* parent, const QString& name, TAlign align);

    // Smallest size either side may get (30 as the form library has it).
    int MinSize = 30;

    // The control this splitter resizes; nullptr when none touches it.
    QWidget* Control() const;
    // As a drag would: the control's new size, bounded; then Moved.
    void MoveTo(int controlSize);

signals:
    void Moved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool vertical() const;
    int sizeOf(const QWidget* w) const;
    QWidget* filler() const;

    QPointer<QWidget> dragControl_;
    int dragStartSize_ = 0;
    int dragStartPos_ = 0;
};

} // namespace vcl
