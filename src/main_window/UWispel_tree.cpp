// SPDX-License-Identifier: GPL-3.0-or-later
// The network tree's side of the scan: the groups and computers the workers
// found, merged into tvNetWork on the GUI thread.
#include "main_window/UWispel.h"

#include "network/UNet.h"
#include "util/UUtils.h"

#include <algorithm>
#include <functional>

namespace {

// Handles travel through the worker threads as plain pointers and may outlive their node. The cast
// itself reads nothing; callers must pass the result to NodeInTree before they use it.
QTreeWidgetItem* item(TNetNode node) {
    return static_cast<QTreeWidgetItem*>(const_cast<void*>(node));
}

// Hangs the node into the tree first and asks for its level afterwards, because the picture
// depends on the depth at which it now sits.
QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text,
                         const TImageList& images) {
    QTreeWidgetItem* node = NewNetNode(text);
    if (parent)
        parent->addChild(node);
    else
        tree->addTopLevelItem(node);
    const int image = NodeLevel(node) + 4;
    SetNodeImageIndex(node, image);
    // Only the icon is limited to the last picture in the list; the stored index keeps the full
    // value.
    node->setIcon(0, images.Icon(std::min(image, images.Count() - 1)));
    return node;
}

// A confirmed node keeps its ancestors: a provider merged into a deeper
// node must not go with a stale root above it.
void confirm(QTreeWidgetItem* node) {
    // Ancestors that do not carry the stale mark keep their state index as it is.
    for (QTreeWidgetItem* n = node; n; n = n->parent())
        if (NodeStateIndex(n) == StaleMark)
            SetNodeStateIndex(n, NodeImageIndex(n));
    SetNodeStateIndex(node, NodeImageIndex(node));
}

// Sorts each level below the node and returns how many nodes were involved, which SortBelowGroups
// charges to its budget. A node with 3 children, one of them with 4 of its own, returns 7.
int sortBelow(QTreeWidgetItem* node) {
    int sorted = node->childCount();
    node->sortChildren(0, Qt::AscendingOrder);
    for (int i = 0, n = node->childCount(); i < n; ++i)
        if (node->child(i)->childCount() > 0)
            sorted += sortBelow(node->child(i));
    return sorted;
}

} // namespace

// Marks the top level stale, confirms or adds a node for each name, then deletes what is still
// marked. A provider found again thus keeps its node and the children below it. The result has one
// node per name in the order of names, which ScanNetwork relies on to pair them with its records.
std::vector<TNetNode> TfWispel::MergeProviders(const QStringList& names) {
    QTreeWidget* tree = tvNetWork;
    ShowScanProgress(3);
    MarkSiblings(tree->topLevelItem(0), StaleMark);
    std::vector<TNetNode> nodes;
    LockRedraw(pNet);
    for (const QString& name : names) {
        // The search covers the whole tree, so the match may lie deeper than the top level;
        // confirm protects its ancestors for that reason.
        QTreeWidgetItem* node = FindNodeInTree(tree, name);
        if (!node)
            node = addNode(tree, nullptr, name, ilBolls);
        confirm(node);
        nodes.push_back(node);
    }
    DeleteMarkedSiblings(tree->topLevelItem(0));
    UnlockRedraw(pNet);
    ShowScanProgress(7);
    return nodes;
}

// False means the node has left the tree, and ScanNetwork then ends its pass. A provider without
// children still returns true; MergeGroups opens it once it has groups.
bool TfWispel::ExpandProvider(TNetNode provider) {
    QTreeWidgetItem* node = item(provider);
    if (!NodeInTree(tvNetWork, node))
        return false;
    if (node->childCount() > 0)
        node->setExpanded(true);
    return true;
}

// The same mark, match and delete round as MergeProviders, one level down. nullopt says the
// provider's node is gone, while an empty vector says there were no groups to show.
std::optional<std::vector<TNetNode>> TfWispel::MergeGroups(TNetNode provider,
                                                           const QStringList& groups) {
    QTreeWidgetItem* p = item(provider);
    // Tested before the redraw lock is taken, so this return leaves nothing to unlock.
    if (!NodeInTree(tvNetWork, p))
        return std::nullopt;
    ShowScanProgress(10);
    LockRedraw(pNet);
    MarkSiblings(p->child(0), StaleMark);
    std::vector<TNetNode> nodes;
    for (const QString& group : groups) {
        QTreeWidgetItem* node = FindChildNode(p, group);
        if (!node)
            node = addNode(tvNetWork, p, group, ilBolls);
        SetNodeStateIndex(node, NodeImageIndex(node));
        nodes.push_back(node);
    }
    DeleteMarkedSiblings(p->child(0));
    UnlockRedraw(pNet);
    ShowScanProgress(15);
    ResortTree(); // the upper levels; the scan sorts the rest in steps
    if (!p->isExpanded())
        p->setExpanded(true);
    return nodes;
}

// Collects the second level of the tree over all providers. The list is a snapshot: nodes in it
// can be deleted before they are used, so SortBelowGroups tests each one again.
std::vector<TNetNode> TfWispel::GroupNodes() {
    std::vector<TNetNode> groups;
    for (int i = 0, n = tvNetWork->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* root = tvNetWork->topLevelItem(i);
        for (int j = 0, m = root->childCount(); j < m; ++j)
            groups.push_back(root->child(j));
    }
    return groups;
}

// Sorts whole groups from at onwards and returns where to go on. The budget is looked at between
// groups: with 2000, a group of 1500 nodes leaves 499, so a following one of 900 is still sorted
// in full before the call stops. A positive budget moves at by at least one group, so the caller's
// loop ends.
std::size_t TfWispel::SortBelowGroups(const std::vector<TNetNode>& groups, std::size_t at,
                                      int budget) {
    for (; at < groups.size() && budget > 0; ++at)
        if (NodeInTree(tvNetWork, item(groups[at])))
            budget -= sortBelow(item(groups[at])) + 1;
    return at;
}

// On true the panel's redraw stays locked until the caller runs EndGroupHosts; on false nothing
// was locked or changed.
bool TfWispel::BeginGroupHosts(TNetNode group, QString& selected) {
    QTreeWidgetItem* node = item(group);
    if (!NodeInTree(tvNetWork, node))
        return false;
    const QList<QTreeWidgetItem*> current = tvNetWork->selectedItems();
    // Kept as text and read before the children are deleted, because the selected node may be one
    // of them. The upper case matches the comparison in AddGroupHosts.
    selected = current.isEmpty() ? QString() : asciiUpper(current.first()->text(0));
    LockRedraw(pNet);
    // takeChildren hands over ownership of the detached items, so they must be deleted here.
    qDeleteAll(node->takeChildren());
    return true;
}

// Adds one batch of computers, and may be called repeatedly between BeginGroupHosts and
// EndGroupHosts. On false the redraw lock is still held and the caller has to release it.
bool TfWispel::AddGroupHosts(TNetNode group, const QStringList& names, const QString& selected) {
    QTreeWidgetItem* groupNode = item(group);
    if (!NodeInTree(tvNetWork, groupNode))
        return false;
    QList<QTreeWidgetItem*> added;
    QTreeWidgetItem* select = nullptr;
    // The new nodes are not in the tree yet, so their level is taken as the group's plus one; the
    // 4 is the same offset as in addNode.
    const int image = NodeLevel(groupNode) + 1 + 4;
    const QIcon icon = ilBolls.Icon(std::min(image, ilBolls.Count() - 1));
    for (const QString& name : names) {
        QTreeWidgetItem* node = NewNetNode(name);
        SetNodeImageIndex(node, image);
        SetNodeStateIndex(node, image);
        node->setIcon(0, icon);
        if (!selected.isEmpty() && asciiUpper(name) == selected)
            select = node;
        added << node;
    }
    groupNode->addChildren(added);
    // Done after addChildren, since an item can become current only once it belongs to the tree.
    if (select)
        tvNetWork->setCurrentItem(select);
    return true;
}

// Appends at the end, so it has to come after the last real entry. Nothing happens if the parent
// has gone.
void TfWispel::ShowListingCut(TNetNode parent) {
    if (QTreeWidgetItem* p = item(parent); NodeInTree(tvNetWork, p))
        p->addChild(NewCutNode(CutListingHint()));
}

// Needs no node, so it can release the lock even when the group was removed in the meantime.
void TfWispel::EndGroupHosts() {
    UnlockRedraw(pNet);
}
