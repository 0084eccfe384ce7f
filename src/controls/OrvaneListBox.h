// SPDX-License-Identifier: GPL-3.0-or-later
// A list box that reports the mouse pointer entering and leaving it while
// hot tracking is on, and the pointer's moves and presses over its items.
#pragma once

#include <QListWidget>
#include <QPoint>

#include <functional>

class TOrvaneListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TOrvaneListBox(QWidget* parent = nullptr);

    // Enables OnMouseEnter and OnMouseLeave; false when created.
    bool HotTrack = false;
    std::function<void(TOrvaneListBox*)> OnMouseEnter;
    std::function<void(TOrvaneListBox*)> OnMouseLeave;

    // Every move of the pointer over the items (buttons pressed or not);
    // pos in viewport coordinates.
    std::function<void(TOrvaneListBox*, Qt::KeyboardModifiers, QPoint)> OnMouseMove;
    // A press, after the list has selected the item under the pointer.
    std::function<void(TOrvaneListBox*, Qt::MouseButton, Qt::KeyboardModifiers, QPoint)>
        OnMouseDown;

    // The item index at pos (viewport coordinates). existing true: -1 where
    // there is no item; false: count() for a point below the last item.
    int ItemAtPos(QPoint pos, bool existing) const;
    // Repaints one item only.
    void RedrawItem(int index);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
