// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/UUtils.h"

#include "core/Hosts.h"
#include "vcl/Registry.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

bool AutoStartEntry(const QString& valueName, const QString& exePath, bool enable, bool write) {
    vcl::TRegistry registry;
    registry.RootKey = vcl::TRootKey::HKEY_CURRENT_USER;
    registry.OpenKey(vcl::RunKey, true);
    // Closes the key on every way out, also when a write or a delete throws. Declared after
    // registry, closer is destroyed before it, so its reference is still good.
    struct Closer {
        vcl::TRegistry& r;
        ~Closer() { r.CloseKey(); }
    } closer{registry};
    if (!write)
        return !registry.ReadString(valueName).isEmpty();
    if (enable)
        registry.WriteString(valueName, exePath);
    else
        registry.DeleteValue(valueName);
    return true;
}

namespace {

constexpr int ImageRole = Qt::UserRole + 1;
constexpr int StateRole = Qt::UserRole + 2;

// An unset role gives an invalid variant, whose toInt() would be 0; returning -1 keeps "unset"
// apart from a stored index 0.
int intData(const QTreeWidgetItem* node, int role) {
    const QVariant v = node->data(0, role);
    return v.isValid() ? v.toInt() : -1;
}

// The node's siblings: its parent's children, or the tree's roots.
struct Siblings {
    // Null for a root, whose siblings are then reached through tree. If both are null the node is
    // in no tree, and the methods below must not be called.
    QTreeWidgetItem* parent;
    QTreeWidget* tree;
    int count() const { return parent ? parent->childCount() : tree->topLevelItemCount(); }
    QTreeWidgetItem* at(int i) const { return parent ? parent->child(i) : tree->topLevelItem(i); }
    int indexOf(QTreeWidgetItem* node) const {
        return parent ? parent->indexOfChild(node) : tree->indexOfTopLevelItem(node);
    }
};

Siblings siblingsOf(QTreeWidgetItem* node) {
    return {node->parent(), node->treeWidget()};
}

// Must stay unique to TNetNode: NodeFoldedText relies on this number alone for its static_cast.
constexpr int NetNodeType = QTreeWidgetItem::UserType + 1;

constexpr int CutNodeType = QTreeWidgetItem::UserType + 2;

class TCutNode : public QTreeWidgetItem {
public:
    explicit TCutNode(const QString& hint)
        : QTreeWidgetItem(QStringList{QStringLiteral("…")}, CutNodeType) {
        setToolTip(0, hint);
        setFlags(Qt::NoItemFlags); // nothing to send to
    }
    bool operator<(const QTreeWidgetItem&) const override { return false; }
};

// The folded text is a plain member: the seen marks look at every node of a
// tree of thousands after each group, and a role's variant would be copied
// out each time. The tree's labels are never edited.
class TNetNode : public QTreeWidgetItem {
public:
    explicit TNetNode(const QString& text)
        : QTreeWidgetItem(QStringList{text}, NetNodeType), folded(text.toCaseFolded()) {}
    bool operator<(const QTreeWidgetItem& other) const override {
        return other.type() == CutNodeType || NetTextLess(text(0), other.text(0));
    }
    const QString folded;
};

} // namespace

QTreeWidgetItem* NewNetNode(const QString& text) {
    return new TNetNode(text);
}

QTreeWidgetItem* NewCutNode(const QString& hint) {
    return new TCutNode(hint);
}

bool IsCutNode(const QTreeWidgetItem* node) {
    return node && node->type() == CutNodeType;
}

QString NodeFoldedText(const QTreeWidgetItem* node) {
    if (node->type() == NetNodeType)
        return static_cast<const TNetNode*>(node)->folded;
    return node->text(0).toCaseFolded();
}

// Never dereferences node, so a pointer to a node deleted meanwhile may be passed. A new node at
// the same address would count as found.
bool NodeInTree(const QTreeWidget* tree, const QTreeWidgetItem* node) {
    if (!tree || !node)
        return false;
    // Groups sit below the roots: found there without walking the tree.
    for (int i = 0, n = tree->topLevelItemCount(); i < n; ++i) {
        const QTreeWidgetItem* root = tree->topLevelItem(i);
        if (root == node || root->indexOfChild(const_cast<QTreeWidgetItem*>(node)) >= 0)
            return true;
    }
    // Reached for nodes deeper than the roots' children, and for nodes that are not in the tree at
    // all.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if (*it == node)
            return true;
    return false;
}

bool NetTextLess(const QString& a, const QString& b) {
    // Compared in place: a sort of thousands of nodes makes no copies.
    const qsizetype n = std::min(a.size(), b.size());
    int tie = 0; // the first difference of case: lower case sorts first
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a[i].unicode(), cb = b[i].unicode();
        if (ca == cb)
            continue;
        // Folds one UTF-16 unit at a time, so the halves of a surrogate pair are compared as they
        // are.
        const char32_t fa = QChar::toCaseFolded(char32_t(ca)),
                       fb = QChar::toCaseFolded(char32_t(cb));
        if (fa != fb)
            return fa < fb;
        // Only the first difference of case counts, and only if nothing else decides: "ab" against
        // "aB" gives -1, so "ab" comes first.
        if (tie == 0)
            tie = ca > cb ? -1 : 1;
    }
    // Length outranks case: "PC" sorts before "pc1" although its tie is 1.
    if (a.size() != b.size())
        return a.size() < b.size();
    // Equal texts leave tie at 0 and give false both ways, as a sort's ordering requires.
    return tie < 0;
}

int NodeLevel(const QTreeWidgetItem* node) {
    int level = 0;
    for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        ++level;
    return level;
}

int NodeImageIndex(const QTreeWidgetItem* node) {
    return intData(node, ImageRole);
}

void SetNodeImageIndex(QTreeWidgetItem* node, int index) {
    node->setData(0, ImageRole, index);
}

int NodeStateIndex(const QTreeWidgetItem* node) {
    return intData(node, StateRole);
}

void SetNodeStateIndex(QTreeWidgetItem* node, int index) {
    node->setData(0, StateRole, index);
}

void MarkSiblings(QTreeWidgetItem* node, int mark) {
    if (!node)
        return;
    const Siblings s = siblingsOf(node);
    // A node outside any tree has no siblings to walk, so it alone is marked.
    if (!s.parent && !s.tree) {
        SetNodeStateIndex(node, mark);
        return;
    }
    // Siblings before the node keep their state.
    for (int i = s.indexOf(node), n = s.count(); i >= 0 && i < n; ++i)
        SetNodeStateIndex(s.at(i), mark);
}

void DeleteMarkedSiblings(QTreeWidgetItem* node) {
    if (!node)
        return;
    const Siblings s = siblingsOf(node);
    if (!s.parent && !s.tree)
        return;
    const int first = s.indexOf(node);
    if (first < 0)
        return;
    // Runs backwards because deleting an item takes it out of its parent or tree and shifts the
    // later indexes. The node passed in may be among those deleted, so the caller must not use it
    // afterwards.
    for (int i = s.count() - 1; i >= first; --i)
        if (QTreeWidgetItem* sibling = s.at(i); NodeStateIndex(sibling) == StaleMark)
            delete sibling;
}

QTreeWidgetItem* FindNodeInTree(const QTreeWidget* tree, const QString& text) {
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if (sameUpToLatinCase((*it)->text(0), text))
            return *it;
    return nullptr;
}

QTreeWidgetItem* SearchNodeInTree(const QTreeWidget* tree, const QString& text) {
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if (sameUpToLetterCase((*it)->text(0), text))
            return *it;
    return nullptr;
}

QTreeWidgetItem* FindChildNode(const QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0, n = parent->childCount(); i < n; ++i)
        if (sameUpToLatinCase(parent->child(i)->text(0), text))
            return parent->child(i);
    return nullptr;
}

QString RemoveBlanks(QString text) {
    return text.remove(QLatin1Char(' '));
}

// Works on each channel by itself and drops the top byte. For 0x00D70A64 the low byte 100 becomes
// 140, the middle 10 is raised to 70 and becomes 110, and the high 215 becomes 255, giving
// 0x00FF6E8C.
std::uint32_t LightenColor(std::uint32_t rgb) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        std::uint32_t c = std::max<std::uint32_t>((rgb >> shift) & 0xFF, 70);
        c = c < 215 ? c + 40 : 255;
        out |= c << shift;
    }
    return out;
}
