// SPDX-License-Identifier: GPL-3.0-or-later
// The network panel: the tree with its file, the search, the mouse and
// keys of the tree, and the switches of the two panels.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "core/TreeFile.h"
#include "main_window/HistoryGrid.h"
#include "network/UthNW.h"
#include "util/UUtils.h"
#include "vcl/Dialogs.h"
#include "vcl/InputBox.h"
#include "vcl/Thread.h"

#include <QDir>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Underlines the node under the pointer while hot tracking is on.
class TTreeDelegate : public QStyledItemDelegate {
public:
    TTreeDelegate(TfWispel* form) : QStyledItemDelegate(form), form_(form) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (form_->TreeHotTrack() && (option->state & QStyle::State_MouseOver))
            option->font.setUnderline(true);
    }

private:
    TfWispel* form_;
};

} // namespace

// The tree's painting and mouse presses, as the form hooks them.
class TfWispel::TTreeHooks : public QObject {
public:
    explicit TTreeHooks(TfWispel* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (vcl::MainWindowGone())
            return false;
        switch (event->type()) {
        case QEvent::Paint: {
            // The handler draws only the notice: no painter for the other paints.
            if (form_->Scan.NetUnavailable) {
                QPainter canvas(form_->tvNetWork->viewport());
                form_->tvNetWorkCustomDraw(canvas);
            }
            return false; // the items are drawn as usual afterwards
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            form_->tvNetWorkMouseDown(e->button(), e->position().toPoint());
            return false;
        }
        default:
            return false;
        }
    }

private:
    TfWispel* form_;
};

namespace {

// The nodes in depth-first order with their levels.
TreeLines treeLines(const QTreeWidget* tree) {
    TreeLines lines;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if (!IsCutNode(*it)) // says what the network had then; not a node to keep
            lines.append({NodeLevel(*it), (*it)->text(0)});
    return lines;
}

// Builds the nodes of lines (levels as parseTreeFile gives them); a node's
// picture is its level + 4.
QList<QTreeWidgetItem*> buildNodes(const TreeLines& lines, const TImageList& images) {
    QList<QTreeWidgetItem*> roots;
    QList<QTreeWidgetItem*> path; // the last node of each level
    // Only the pictures of the levels the file holds are drawn.
    std::vector<std::optional<QIcon>> icons(std::size_t(images.Count()));
    for (const TreeLine& line : lines) {
        QTreeWidgetItem* node = NewNetNode(line.text);
        const int image = std::min(line.level + 4, images.Count() - 1);
        SetNodeImageIndex(node, line.level + 4);
        std::optional<QIcon>& icon = icons[std::size_t(image)];
        if (!icon)
            icon = images.Icon(image);
        node->setIcon(0, *icon);
        path.resize(line.level);
        if (line.level == 0)
            roots << node;
        else
            path.last()->addChild(node);
        path << node;
    }
    return roots;
}

} // namespace

void TfWispel::InitNetworkPanel() {
    tvNetWork->viewport()->installEventFilter(new TTreeHooks(this));
    tvNetWork->setItemDelegate(new TTreeDelegate(this));
    tvNetWork->setMouseTracking(true);
    tvNetWork->viewport()->setAttribute(Qt::WA_Hover);
    tvNetWork->setSortingEnabled(false);
    tvNetWork->setUniformRowHeights(true);
    connect(sbTreeUpdNW, &QToolButton::clicked, this, [this] { sbTreeUpdNWClick(); });
    connect(sbSearch, &QToolButton::clicked, this, [this] { sbSearchClick(); });
    connect(sbNet, &QToolButton::clicked, this, [this] { sbNetClick(); });
    connect(sbMain, &QToolButton::clicked, this, [this] { sbMainClick(); });
}

// --- the tree file ---

void TfWispel::LoadNetworkTree() {
    const std::optional<TreeLines> lines = readTreeFile(ExeDir + TreeFileName);
    if (!lines)
        return;
    tvNetWork->clear();
    tvNetWork->addTopLevelItems(buildNodes(*lines, ilBolls));
}

void TfWispel::SaveNetworkTree() {
    if (const QString failure = saveTreeFile(); !failure.isEmpty())
        reportSaveFailure(failure);
}

QString TfWispel::saveTreeFile() {
    const QString path = ExeDir + TreeFileName;
    QString why;
    if (writeTreeFile(path, treeLines(tvNetWork), &why) == vcl::ReplaceResult::Replaced)
        return {};
    return QStringLiteral("Не удалось сохранить сетевое окружение в файл %1: %2.\n"
                          "Список построится заново при следующем обзоре сети.")
        .arg(QDir::toNativeSeparators(path), why);
}

// --- sort, search ---

void TfWispel::ResortTree() {
    // The roots and the groups below them. The scan sorts the computers of
    // the groups in steps of their own (a large tree would hold the window
    // up); no automatic sorting stays on, so later insertions stay where
    // they are added.
    QTreeWidgetItem* top = tvNetWork->invisibleRootItem();
    top->sortChildren(0, Qt::AscendingOrder);
    for (int i = 0, n = top->childCount(); i < n; ++i)
        top->child(i)->sortChildren(0, Qt::AscendingOrder);
}

QTreeWidgetItem* TfWispel::FindNodeByText(const QString& text) const {
    return FindNodeInTree(tvNetWork, text);
}

void TfWispel::SearchNetwork() {
    for (;;) {
        if (!vcl::InputQuery(QStringLiteral("Поиск в сетевом окружении"),
                             QStringLiteral("Введите строку для поиска:"), SearchQuery, this))
            return;
        if (QTreeWidgetItem* node = SearchNodeInTree(tvNetWork, SearchQuery)) {
            tvNetWork->setCurrentItem(node);
            tvNetWork->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!vcl::ShowMessageBox(
                vcl::BoxKind::Information,
                QStringLiteral("Ничего не найдено.\r\n\r\nБудете продолжать поиск?"),
                vcl::BoxModality::Application, this))
            return;
    }
}

void TfWispel::sbSearchClick() {
    SearchNetwork();
}

// --- drawing, mouse and keys of the tree ---

void TfWispel::tvNetWorkMouseDown(Qt::MouseButton button, QPoint at) {
    QTreeWidgetItem* node = nullptr;
    if (button == Qt::RightButton) {
        node = tvNetWork->itemAt(at);
        if (node)
            tvNetWork->setCurrentItem(node);
    } else {
        node = tvNetWork->itemAt(at); // the press selects it
    }
    if (!TreeHotTrack() || button != Qt::LeftButton || !node || node->childCount() == 0)
        return;
    // The text's rectangle: right of the picture, as wide as the text.
    const QRect row = tvNetWork->visualItemRect(node);
    const int left = row.left() + tvNetWork->iconSize().width() + 4;
    const QRect text(left, row.top(), tvNetWork->fontMetrics().horizontalAdvance(node->text(0)) + 6,
                     row.height());
    if (text.contains(at))
        node->setExpanded(!node->isExpanded());
}

void TfWispel::tvNetWorkKeyDown(int& key, Qt::KeyboardModifiers shift) {
    HandleShortcut(key, shift);
}

bool TfWispel::tvNetWorkKeyPress(int key) {
    if (SuppressNextChar)
        return true;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PickRecipient(tvNetWork);
        return true;
    }
    if (key == Qt::Key_Escape) {
        mMsg->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// --- the panels ---

void TfWispel::ApplyNetPanelVisible(bool fromSettings) {
    if (fromSettings)
        sbNet->setChecked(Settings.VisibleNet);
    else
        Settings.VisibleNet = sbNet->isChecked();
    QRect bounds = WindowBounds();
    if (sbNet->isChecked()) {
        if (pNet->width() <= 0)
            pNet->resize(100, pNet->height());
        pMain->hide();
        vcl::SetAlign(pMain, vcl::TAlign::alLeft);
        if (!fromSettings) {
            // The window grows by the panel at the width it was hidden with
            // (or read with), and the messaging panel keeps its own width.
            bounds.setRight(bounds.right() + spNet->width() + pNet->width());
            if (Settings.VisibleMain)
                RelMain = float(pMain->width()) / float(bounds.width());
            SetWindowBounds(bounds);
        }
        if (Settings.VisibleMain) {
            pMain->show();
            spNet->show();
        }
        pNet->show();
        ApplyMinimumSize();
    } else {
        bounds.setRight(bounds.right() - spNet->width() - pNet->width());
        pNet->hide();
        spNet->hide();
        ApplyMinimumSize();
        if (!fromSettings)
            SetWindowBounds(bounds);
        vcl::SetAlign(pMain, vcl::TAlign::alClient);
    }
}

void TfWispel::ApplyMainPanelVisible(bool fromSettings) {
    if (fromSettings)
        sbMain->setChecked(Settings.VisibleMain);
    else
        Settings.VisibleMain = sbMain->isChecked();
    for (QToolButton* twin : {sbTools2, sbAbout2, sbtHelp2})
        twin->setVisible(!Settings.VisibleMain);
    QRect bounds = WindowBounds();
    if (Settings.VisibleMain) {
        pNet->hide();
        if (!fromSettings) {
            bounds.setLeft(bounds.left() - spNet->width() - pMain->width());
            SetWindowBounds(bounds);
        }
        pMain->show();
        if (Settings.VisibleNet) {
            spNet->show();
            pNet->show();
        }
        ApplyMinimumSize();
    } else {
        pNet->hide();
        spNet->hide();
        pMain->hide();
        ApplyMinimumSize();
        if (!fromSettings)
            bounds.setLeft(bounds.left() + spNet->width() + pMain->width());
        SetWindowBounds(bounds);
        pNet->show();
    }
}

void TfWispel::sbNetClick() {
    ApplyNetPanelVisible(false);
}

void TfWispel::sbMainClick() {
    ApplyMainPanelVisible(false);
}

void TfWispel::spNetMoved() {
    RelMain = float(pMain->width()) / float(WindowBounds().width());
    tvNetWork->viewport()->update();
    sgHistory->viewport()->update();
}

void TfWispel::Splitter2Moved() {
    RelFav = float(lbFavorits->height()) / float(WindowBounds().height() + gNetView->height());
    tvNetWork->viewport()->update();
}
