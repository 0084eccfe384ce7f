// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the only column of a tree as wide as its widest shown row needs,
// never narrower than the viewport: long names show whole and the
// horizontal scroll bar appears instead of the text being cut off.
#pragma once

#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QString>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

class TTreeColumnFit : public QObject {
    Q_OBJECT

public:
    // Attaches itself to tree (as its child) and sizes the column from now on.
    explicit TTreeColumnFit(QTreeWidget* tree);

    // Measures the shown rows now, for callers that expand or collapse
    // without the tree's signals (expandAll, collapseAll).
    static void Refit(QTreeWidget* tree);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Changes are gathered and the column set once, at the next turn of the
    // event loop (or before the next paint). Each parent keeps the width of
    // its widest child, so a walk visits the open nodes, not every row, and
    // rows added to a shown parent cost only their own width.
    void grow(int width);
    void remeasure();
    void schedule();
    void flush();
    void apply();

    void rowsInserted(const QModelIndex& parent, int first, int last);
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void forgetSubtree(const QTreeWidgetItem* item);
    void forgetAll();

    const QTreeWidgetItem* itemAt(const QModelIndex& index) const; // the root for none
    bool shown(const QModelIndex& parent) const;                   // its children are on screen
    int depthOf(QModelIndex index) const;
    int indentFor(int depth) const;
    // The widest of the children first to last of parent, margins included.
    int widestRows(const QTreeWidgetItem* parent, int first, int last);
    int widestChild(const QTreeWidgetItem* parent);
    // The widest shown row among the children of parent (at depth) and below.
    int shownWidth(const QTreeWidgetItem* parent, int depth);
    int textWidth(const QString& text); // as the style lays it out
    int textBound(const QString& text); // cheap, never below textWidth
    int overhead();

    QTreeWidget* tree_;
    int needed_ = 0;    // the widest shown row, valid unless stale_
    bool stale_ = true; // a row may have shrunk or gone: walk again
    bool scheduled_ = false;
    int overhead_ = -1; // the item's margins and picture beside its text
    // By parent, erased before the parent or any child goes; the keys are
    // never followed.
    QHash<const QTreeWidgetItem*, int> widestChild_;
    QHash<QString, int> textWidths_;
    std::vector<qreal> advances_; // by character, -1 until asked
    QHash<char16_t, qreal> otherAdvances_;
};
