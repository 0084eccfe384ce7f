// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/ExtCtrls.h"

#include <QEvent>
#include <QMouseEvent>
#include <algorithm>

namespace vcl {

namespace {
// Docks child widgets to the edges of their parent and lets the user resize them with a splitter
// bar. SetAlign records the edge as a property of the widget and enters it in the parent's
// TAligner, whose Realign gives each visible child its rectangle. SetWidth, SetHeight, a resize of
// the host and the showing or hiding of a child all lead to Realign. A TSplitter is itself a
// docked child: it finds its neighbour by comparing geometry, so it relies on a finished layout,
// and changes sizes through SetWidth or SetHeight.
const char* const AlignProperty = "vclAlign";

void realignParentOf(QWidget* w) {
    if (w->parentWidget())
        if (TAligner* a = TAligner::of(w->parentWidget()))
            a->Realign();
}
} // namespace

// The property is written even when the parent has no TAligner, and GetAlign reads only the
// property. Every change of edge must come through here, or the property and the aligner's own
// list disagree.
void SetAlign(QWidget* w, TAlign align) {
    w->setProperty(AlignProperty, int(align));
    if (TAligner* a = w->parentWidget() ? TAligner::of(w->parentWidget()) : nullptr) {
        if (align == TAlign::alNone)
            a->remove(w);
        else
            a->add(w, align);
        a->Realign();
    }
}

TAlign GetAlign(const QWidget* w) {
    QVariant v = w->property(AlignProperty);
    return v.isValid() ? TAlign(v.toInt()) : TAlign::alNone;
}

void SetWidth(QWidget* w, int width) {
    // Resizing a child does not resize the host, so the aligner's filter would not react; the
    // explicit realign moves the neighbours.
    w->resize(std::max(width, w->minimumWidth()), w->height());
    realignParentOf(w);
}

void SetHeight(QWidget* w, int height) {
    w->resize(w->width(), std::max(height, w->minimumHeight()));
    realignParentOf(w);
}

TAligner::TAligner(QWidget* host) : QObject(host), host_(host) {
    setObjectName("vclAligner");
    host->installEventFilter(this);
}

// Found by object name among direct children only, so an aligner inside a nested panel is not
// taken for this widget's own.
TAligner* TAligner::of(const QWidget* host) {
    return host->findChild<TAligner*>("vclAligner", Qt::FindDirectChildrenOnly);
}

void TAligner::add(QWidget* child, TAlign align) {
    for (Docked& docked : children_)
        if (docked.widget == child) {
            // A child already docked keeps its place in the list, and with it its rank among
            // children of the same edge.
            docked.align = align;
            return;
        }
    children_.append({child, align});
    child->installEventFilter(this);
}

void TAligner::remove(QWidget* child) {
    children_.removeIf([child](const Docked& docked) { return docked.widget == child; });
    child->removeEventFilter(this);
}

// Sees the events of the host and of each docked child. The host matters for its size, a child for
// being shown or hidden. Returning false lets the event go on to its receiver.
bool TAligner::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == host_)
            Realign();
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (watched != host_)
            Realign();
        break;
    default:
        break;
    }
    return false;
}

void TAligner::Realign() {
    // Placing children can run code that asks for another layout; such a nested call is dropped.
    if (busy_)
        return;
    busy_ = true;
    children_.removeIf([](const Docked& docked) { return !docked.widget; });
    QRect r = host_->contentsRect();
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get exclusive
    // edges. With contents of 100 by 80, a top child 20 high gets (0, 0, 100, 20), a bottom child
    // 10 high (0, 70, 100, 10), a left child 30 wide (0, 20, 30, 50), and the filler the remaining
    // (30, 20, 70, 50).
    int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
    for (TAlign pass :
         {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (const Docked& docked : children_) {
            QWidget* c = docked.widget;
            if (docked.align != pass || c->isHidden())
                continue;
            int w = c->width(), h = c->height();
            switch (pass) {
            case TAlign::alTop:
                c->setGeometry(left, top, right - left, h);
                // Read back rather than taken from h, as size limits of the child may have changed
                // what was asked for.
                top += c->height();
                break;
            case TAlign::alBottom:
                c->setGeometry(left, bottom - h, right - left, h);
                bottom -= c->height();
                break;
            case TAlign::alLeft:
                c->setGeometry(left, top, w, bottom - top);
                left += c->width();
                break;
            case TAlign::alRight:
                c->setGeometry(right - w, top, w, bottom - top);
                right -= c->width();
                break;
            default:
                c->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
                break;
            }
        }
    }
    busy_ = false;
}

TPanel::TPanel(QWidget* parent, const QString& name)
    : QFrame(parent), aligner_(new TAligner(this)) {
    setObjectName(name);
}

TSplitter::TSplitter(QWidget* parent, const QString& name, TAlign align) : QWidget(parent) {
    setObjectName(name);
    // Must come before the cursor is chosen, since vertical() reads the alignment set here.
    SetAlign(this, align);
    setCursor(vertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
}

bool TSplitter::vertical() const {
    TAlign a = GetAlign(this);
    return a == TAlign::alLeft || a == TAlign::alRight;
}

int TSplitter::sizeOf(const QWidget* w) const {
    return vertical() ? w->width() : w->height();
}

// The neighbour must have the same alignment and lie directly on the edge side. For alLeft, a
// control covering x 0 to 99 touches a splitter whose left is 100.
QWidget* TSplitter::Control() const {
    if (!parentWidget())
        return nullptr;
    TAlign a = GetAlign(this);
    QRect g = geometry();
    for (QWidget* s : parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (s == this || s->isHidden() || GetAlign(s) != a)
            continue;
        QRect sg = s->geometry();
        bool touches = (a == TAlign::alBottom && sg.top() == g.bottom() + 1) ||
                       (a == TAlign::alTop && sg.bottom() + 1 == g.top()) ||
                       (a == TAlign::alLeft && sg.right() + 1 == g.left()) ||
                       (a == TAlign::alRight && sg.left() == g.right() + 1);
        if (touches)
            return s;
    }
    return nullptr;
}

QWidget* TSplitter::filler() const {
    for (QWidget* s : parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!s->isHidden() && GetAlign(s) == TAlign::alClient)
            return s;
    return nullptr;
}

void TSplitter::MoveTo(int controlSize) {
    QWidget* c = Control();
    if (!c)
        return;
    int lower = std::max(MinSize, vertical() ? c->minimumWidth() : c->minimumHeight());
    int size = std::max(controlSize, lower);
    // What the control gains the filler loses. With control 100, filler 200 and MinSize 30, a
    // request for 500 ends at 270 and one for 10 at 30. The outer max lets the lower bound win
    // when there is too little room for both.
    if (QWidget* f = filler())
        size = std::max(lower, std::min(size, sizeOf(c) + sizeOf(f) - MinSize));
    if (vertical())
        SetWidth(c, size);
    else
        SetHeight(c, size);
    emit Moved();
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragControl_ = Control();
    if (!dragControl_)
        return;
    dragStartSize_ = sizeOf(dragControl_);
    // Global coordinates, because the splitter itself moves during the drag and local ones would
    // shift with it.
    QPointF p = event->globalPosition();
    dragStartPos_ = int(vertical() ? p.x() : p.y());
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!dragControl_ || !(event->buttons() & Qt::LeftButton))
        return;
    QPointF p = event->globalPosition();
    int delta = int(vertical() ? p.x() : p.y()) - dragStartPos_;
    TAlign a = GetAlign(this);
    // A bottom or right control grows as the pointer moves towards smaller coordinates. Pressed at
    // y 400 with size 100, a pointer at 380 gives -20, turned into +20, so 120. Measuring from the
    // press keeps bounded steps from adding up to an offset.
    if (a == TAlign::alBottom || a == TAlign::alRight)
        delta = -delta;
    int size = dragStartSize_ + delta;
    if (size != sizeOf(dragControl_))
        MoveTo(size);
}

void TSplitter::mouseReleaseEvent(QMouseEvent*) {
    dragControl_ = nullptr;
}

} // namespace vcl
