// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/OrvaneListBox.h"

#include <QMouseEvent>

// Passes mouse events on to optional callbacks once QListWidget has handled them, so a handler
// sees the list already updated. Enter and leave also need HotTrack; moves and presses do not.
TOrvaneListBox::TOrvaneListBox(QWidget* parent) : QListWidget(parent) {
    // Moves without a pressed button reach OnMouseMove too.
    setMouseTracking(true);
    // An item view gets its mouse moves through the viewport, which has a tracking flag of its
    // own.
    viewport()->setMouseTracking(true);
}

int TOrvaneListBox::ItemAtPos(QPoint pos, bool existing) const {
    QModelIndex index = indexAt(pos);
    if (index.isValid())
        return index.row();
    // With three items, a point that hits none gives -1 or 3.
    return existing ? -1 : count();
}

void TOrvaneListBox::RedrawItem(int index) {
    // item() is null for an index out of range, so -1 or count() repaints nothing.
    if (QListWidgetItem* it = item(index))
        viewport()->update(visualItemRect(it));
}

void TOrvaneListBox::enterEvent(QEnterEvent* event) {
    QListWidget::enterEvent(event);
    if (HotTrack && OnMouseEnter)
        OnMouseEnter(this);
}

void TOrvaneListBox::leaveEvent(QEvent* event) {
    QListWidget::leaveEvent(event);
    if (HotTrack && OnMouseLeave)
        OnMouseLeave(this);
}

void TOrvaneListBox::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    if (OnMouseMove)
        OnMouseMove(this, event->modifiers(), event->position().toPoint());
}

void TOrvaneListBox::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
}
