// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/TreeColumnFit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Far more than the names a tree of ours shows; beyond that the cache
// starts again rather than grow.
constexpr qsizetype MaxCachedTexts = 65536;
// Up to this many rows at once every text is laid out; more are first
// bounded by the advances of their characters, and only so many of those
// that could be the widest are laid out (a layout costs some
// microseconds, a tree file may hold 50,000 rows on one level).
constexpr int LaidOutRows = 64;
// What kerning and rounding may add to the sum of the advances: some
// pixels, and one more for every so many characters.
constexpr int BoundSlack = 2;
constexpr int BoundSlackChars = 32;
// Characters whose advances are kept in a table rather than the hash:
// Latin, Greek and Cyrillic.
constexpr char16_t TabledChars = 0x530;

} // namespace

TTreeColumnFit::TTreeColumnFit(QTreeWidget* tree) : QObject(tree), tree_(tree) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    tree->setTextElideMode(Qt::ElideNone);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QAbstractItemModel* model = tree->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TTreeColumnFit::rowsInserted);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &TTreeColumnFit::rowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent) {
        if (shown(parent))
            remeasure();
    });
    // A sort keeps each parent's children (the widths stay); a move may not.
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { forgetAll(); });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { forgetAll(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { forgetAll(); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                // The picture is counted in every row's margins already;
                // marks kept in other roles change nothing on screen.
                const bool resized = roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                                     roles.contains(Qt::FontRole) ||
                                     roles.contains(Qt::SizeHintRole);
                if (!resized || !topLeft.isValid() || topLeft.column() != 0)
                    return;
                widestChild_.remove(itemAt(topLeft.parent()));
                if (shown(topLeft.parent()))
                    remeasure(); // a rename may shrink the widest row
            });
    connect(tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!stale_ && shown(index.parent()))
            grow(shownWidth(itemAt(index), depthOf(index) + 1));
    });
    connect(tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (shown(index.parent()))
            remeasure();
    });
    tree->installEventFilter(this);
    tree->viewport()->installEventFilter(this);
    remeasure();
}

void TTreeColumnFit::Refit(QTreeWidget* tree) {
    if (auto* fit = tree->findChild<TTreeColumnFit*>(QString(), Qt::FindDirectChildrenOnly)) {
        fit->stale_ = true;
        fit->flush();
    }
}

bool TTreeColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_) {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            overhead_ = -1;
            textWidths_.clear();
            advances_.clear();
            otherAdvances_.clear();
            forgetAll();
        }
    } else if (event->type() == QEvent::Resize) {
        // Before the view lays out its scroll bars for the new size.
        if (scheduled_)
            flush();
        else
            apply();
    } else if (event->type() == QEvent::Paint && scheduled_) {
        flush(); // no frame shows a row cut off
    }
    return false;
}

void TTreeColumnFit::grow(int width) {
    if (stale_ || width <= needed_)
        return;
    needed_ = width;
    schedule();
}

void TTreeColumnFit::remeasure() {
    stale_ = true;
    schedule();
}

void TTreeColumnFit::schedule() {
    if (scheduled_)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (scheduled_)
                flush();
        },
        Qt::QueuedConnection);
}

void TTreeColumnFit::flush() {
    scheduled_ = false;
    if (stale_) {
        needed_ = shownWidth(tree_->invisibleRootItem(), 0);
        stale_ = false;
    }
    apply();
}

void TTreeColumnFit::apply() {
    const int width = std::max(needed_, tree_->viewport()->width());
    if (tree_->columnWidth(0) != width)
        tree_->setColumnWidth(0, width);
}

void TTreeColumnFit::rowsInserted(const QModelIndex& parent, int first, int last) {
    const QTreeWidgetItem* above = itemAt(parent);
    if (!above)
        return forgetAll();
    const auto kept = widestChild_.find(above);
    const bool onScreen = !stale_ && shown(parent);
    if (kept == widestChild_.end() && !onScreen)
        return; // measured when it is needed
    // New rows are never open: their own width is all they add.
    const int widest = widestRows(above, first, last);
    if (kept != widestChild_.end())
        *kept = std::max(*kept, widest);
    if (onScreen)
        grow(indentFor(depthOf(parent) + (parent.isValid() ? 1 : 0)) + widest);
}

void TTreeColumnFit::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) {
    const QTreeWidgetItem* above = itemAt(parent);
    if (!above)
        return forgetAll();
    widestChild_.remove(above);
    for (int row = first; row <= last && row < above->childCount(); ++row)
        forgetSubtree(above->child(row));
}

void TTreeColumnFit::forgetSubtree(const QTreeWidgetItem* item) {
    std::vector<const QTreeWidgetItem*> pending{item};
    while (!pending.empty()) {
        const QTreeWidgetItem* node = pending.back();
        pending.pop_back();
        if (node->childCount() == 0)
            continue;
        widestChild_.remove(node);
        for (int i = 0, n = node->childCount(); i < n; ++i)
            pending.push_back(node->child(i));
    }
}

void TTreeColumnFit::forgetAll() {
    widestChild_.clear();
    remeasure();
}

const QTreeWidgetItem* TTreeColumnFit::itemAt(const QModelIndex& index) const {
    return index.isValid() ? tree_->itemFromIndex(index) : tree_->invisibleRootItem();
}

bool TTreeColumnFit::shown(const QModelIndex& parent) const {
    for (QModelIndex at = parent; at.isValid(); at = at.parent())
        if (!tree_->isExpanded(at))
            return false;
    return true;
}

int TTreeColumnFit::depthOf(QModelIndex index) const {
    int depth = 0;
    for (index = index.parent(); index.isValid(); index = index.parent())
        ++depth;
    return depth;
}

int TTreeColumnFit::indentFor(int depth) const {
    // As the view indents a row; the rest is what the item asks for.
    return (depth + (tree_->rootIsDecorated() ? 1 : 0)) * tree_->indentation();
}

int TTreeColumnFit::widestRows(const QTreeWidgetItem* parent, int first, int last) {
    // The rows of this tree take the tree's font.
    last = std::min(last, parent->childCount() - 1);
    if (first > last)
        return 0;
    int widest = 0;
    if (last - first < LaidOutRows) {
        for (int row = first; row <= last; ++row)
            widest = std::max(widest, textWidth(parent->child(row)->text(0)));
        return overhead() + widest;
    }
    // Only a text whose bound passes the widest laid out so far can be
    // wider. Names alike have bounds alike: past a budget of layouts the
    // bound stands for the text, a few pixels more than it needs at most.
    std::vector<int> bounds(std::size_t(last - first + 1));
    int boundiest = first;
    for (int row = first; row <= last; ++row) {
        bounds[std::size_t(row - first)] = textBound(parent->child(row)->text(0));
        if (bounds[std::size_t(row - first)] > bounds[std::size_t(boundiest - first)])
            boundiest = row;
    }
    widest = textWidth(parent->child(boundiest)->text(0));
    int layouts = LaidOutRows;
    for (int row = first; row <= last; ++row) {
        const int bound = bounds[std::size_t(row - first)];
        if (bound <= widest)
            continue;
        if (layouts-- > 0)
            widest = std::max(widest, textWidth(parent->child(row)->text(0)));
        else
            widest = bound;
    }
    return overhead() + widest;
}

int TTreeColumnFit::widestChild(const QTreeWidgetItem* parent) {
    if (const auto kept = widestChild_.constFind(parent); kept != widestChild_.cend())
        return *kept;
    const int widest = widestRows(parent, 0, parent->childCount() - 1);
    widestChild_.insert(parent, widest);
    return widest;
}

int TTreeColumnFit::shownWidth(const QTreeWidgetItem* parent, int depth) {
    // Iterative: a tree file may nest deeper than the stack would like.
    int widest = 0;
    std::vector<std::pair<const QTreeWidgetItem*, int>> pending{{parent, depth}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (!node || node->childCount() == 0)
            continue;
        widest = std::max(widest, indentFor(level) + widestChild(node));
        for (int i = 0, n = node->childCount(); i < n; ++i)
            if (const QTreeWidgetItem* child = node->child(i);
                child->childCount() > 0 && child->isExpanded())
                pending.emplace_back(child, level + 1);
    }
    return widest;
}

int TTreeColumnFit::textWidth(const QString& text) {
    if (const auto found = textWidths_.constFind(text); found != textWidths_.cend())
        return *found;
    if (textWidths_.size() >= MaxCachedTexts)
        textWidths_.clear();
    // Rounded up as the style rounds the laid-out line.
    const int width = int(std::ceil(QFontMetricsF(tree_->font()).horizontalAdvance(text)));
    textWidths_.insert(text, width);
    return width;
}

int TTreeColumnFit::textBound(const QString& text) {
    if (advances_.empty())
        advances_.assign(TabledChars, -1);
    const QFontMetricsF metrics(tree_->font());
    qreal sum = 0;
    for (const QChar c : text) {
        if (c.isSurrogate())
            return textWidth(text); // no advance of half a character
        qreal* advance = nullptr;
        if (c.unicode() < TabledChars)
            advance = &advances_[c.unicode()];
        else if (const auto found = otherAdvances_.find(c.unicode()); found != otherAdvances_.end())
            advance = &*found;
        else
            advance = &*otherAdvances_.insert(c.unicode(), -1);
        if (*advance < 0)
            *advance = metrics.horizontalAdvance(c);
        sum += *advance;
    }
    return int(std::ceil(sum)) + BoundSlack + int(text.size() / BoundSlackChars);
}

int TTreeColumnFit::overhead() {
    if (overhead_ >= 0)
        return overhead_;
    // What the style adds to a row's text: the picture, its spacing and the
    // text margins; taken once from the style for a row with a picture.
    QStyleOptionViewItem option;
    option.initFrom(tree_);
    option.font = tree_->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.decorationSize = tree_->iconSize();
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = Qt::ElideNone;
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = QStringLiteral("W");
    QPixmap picture(tree_->iconSize());
    picture.fill(Qt::transparent);
    option.icon = QIcon(picture);
    option.widget = tree_;
    const QSize size =
        tree_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), tree_);
    overhead_ = std::max(0, size.width() - textWidth(option.text));
    return overhead_;
}
