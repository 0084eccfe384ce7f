// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu that the tree, the hosts, the history, the text and the
// recipient box share with the tray icon, and its commands.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "util/UUtils.h"
#include "vcl/TrayIcon.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>

namespace {

// Builds one popup menu for five controls and the tray icon, and fits its items to the source that
// opened it. PopupFor stores the source in PopupComponent, lets PopupMenu1Popup set what is
// visible and enabled, and then opens the menu. The copy, paste, send and settings commands read
// PopupComponent later to learn where to act, so it has to keep its value until the chosen command
// has run. After the menu hides, the source goes back to the tray icon.
QTreeWidgetItem* selectedNode(const QTreeWidget* tree) {
    QList<QTreeWidgetItem*> items = tree->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}
} // namespace

void TfWispel::createPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // The tray's menu opens with two separators in a row; keep both.
    PopupMenu1->setSeparatorsCollapsible(false);
    // The order of these calls is the order of the items in the menu. A null handler would give an
    // item without a command.
    auto item = [this](const char* name, const char* caption, void (TfWispel::*handler)()) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    auto separator = [this](const char* name) {
        QAction* a = PopupMenu1->addSeparator();
        a->setObjectName(name);
        return a;
    };
    nSendMsg = item("nSendMsg", "Отправить сообщение", &TfWispel::nSendMsgClick);
    nDetectIP = item("nDetectIP", "Определить IP адрес", &TfWispel::nDetectIPClick);
    nAddToFav = item("nAddToFav", "Добавить в Избранное", &TfWispel::nAddToFavClick);
    N1 = separator("N1");
    nCopy = item("nCopy", "Копировать (Ctrl + C)", &TfWispel::nCopyClick);
    nPaste = item("nPaste", "Вставить (Ctrl + V)", &TfWispel::nPasteClick);
    N2 = separator("N2");
    nSettings = item("nSettings", "Свойства", &TfWispel::nSettingsClick);
    nRestore = item("nRestore", "Развернуть", &TfWispel::nRestoreClick);
    nTools = item("nTools", "Настройки", &TfWispel::nToolsClick);
    nRazrel1 = separator("nRazrel1");
    nExit = item("nExit", "Выход", &TfWispel::nExitClick);

    // Between openings the menu is the tray's: a tray that shows it on its
    // own then finds it ready.
    connect(PopupMenu1, &QMenu::aboutToHide, this, [this] {
        // Qt hides the menu before it emits triggered for the chosen item. Resetting
        // PopupComponent at once would make nCopyClick and the others act on the tray icon, so the
        // reset waits for the next turn of the event loop.
        QTimer::singleShot(0, this, [this] {
            // The menu may have been opened again for another control before the timer fires; its
            // source must then stay.
            if (!PopupMenu1->isVisible()) {
                PopupComponent = TrayIcon;
                PopupMenu1Popup(TrayIcon);
            }
        });
    });

    for (QWidget* w : {static_cast<QWidget*>(tvNetWork), static_cast<QWidget*>(lbFavorits),
                       static_cast<QWidget*>(sgHistory), static_cast<QWidget*>(mMsg),
                       static_cast<QWidget*>(cbHost)})
        attachPopup(w);
}

void TfWispel::attachPopup(QWidget* control) {
    // An editable combo box gets its right clicks in its line edit, which would show a menu of its
    // own. The request is therefore hooked there, while control stays the combo box, since
    // PopupMenu1Popup compares the source with cbHost. A combo box passed here must be editable,
    // or lineEdit() is null.
    QWidget* source = control;
    if (auto* combo = qobject_cast<QComboBox*>(control))
        source = combo->lineEdit();
    source->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(source, &QWidget::customContextMenuRequested, this, [this, control, source](QPoint p) {
        // Scroll areas report the point in their viewport.
        QWidget* origin = source;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(source))
            origin = area->viewport();
        PopupFor(control, origin->mapToGlobal(p));
    });
}

void TfWispel::PopupFor(QWidget* control, const QPoint& globalPos) {
    // Set before the menu opens: popup() returns without waiting for a choice, so the commands
    // cannot be handed the control directly.
    PopupComponent = control;
    PopupMenu1Popup(control);
    PopupMenu1->popup(globalPos);
}
void TfWispel::PopupMenu1Popup(QObject* c) {
    QTreeWidgetItem* node = selectedNode(tvNetWork);
    // Apart from the text and the tray icon, a source counts only when it holds something. Over an
    // empty history onHistory is false, so sending is hidden and copying disabled, but nSettings
    // stays visible because it tests c itself.
    bool onHost = c == cbHost && cbHost->count() > 0;
    bool onMemo = c == mMsg;
    bool onHistory = c == sgHistory && sgHistory->RowCount() > 0;
    bool onTree = c == tvNetWork && tvNetWork->topLevelItemCount() > 0;
    bool onFavorite = c == lbFavorits && lbFavorits->count() > 0;
    bool onTray = c == TrayIcon;
    // Levels count from 0: roots, then groups, then computers at 2. A favourite without a host has
    // level -1 and fails the same test.
    bool treeComputer = onTree && node && NodeLevel(node) > 1;
    int favorite = lbFavorits->currentRow();
    bool favoriteComputer = onFavorite && favorite >= 0 && FavoriteHostLevel(favorite) > 1;

    nSettings->setVisible(c == lbFavorits || c == sgHistory || c == tvNetWork);
    nPaste->setEnabled(onMemo || onHost);
    nCopy->setEnabled(onHost || onHistory || onTree || onFavorite || onMemo);
    // For the tray the items around N1 and N2 are all hidden but the separators are not, which is
    // how the two come to stand in a row.
    nPaste->setVisible(!onTray);
    nCopy->setVisible(!onTray);
    nSendMsg->setVisible(onFavorite || onTree || onHistory);
    nAddToFav->setVisible(onTree);
    // With SendGroup on, the level no longer matters for sending or adding. nDetectIP below keeps
    // the test: a group at level 1 can then be sent to, but its address cannot be looked up.
    if (Settings.SendGroup) {
        nSendMsg->setEnabled(true);
        nAddToFav->setEnabled(true);
    } else if (onTree) {
        nSendMsg->setEnabled(treeComputer);
        nAddToFav->setEnabled(treeComputer);
    } else if (onFavorite) {
        nSendMsg->setEnabled(favoriteComputer);
        nAddToFav->setEnabled(favoriteComputer);
    }
    nDetectIP->setVisible(onFavorite || onTree || onHistory);
    if (onTree)
        nDetectIP->setEnabled(treeComputer);
    else if (onFavorite)
        nDetectIP->setEnabled(favoriteComputer);
    for (QAction* a : {nRazrel1, nTools, nRestore, nExit})
        a->setVisible(onTray);
}

void TfWispel::CopyFromControl(QObject* c) {
    QString text;
    if (c == sgHistory) {
        int row = sgHistory->Row();
        if (row >= 0)
            text = sgHistory->History()->rowText(row);
    } else if (c == cbHost) {
        // Only the marked part of the recipient is copied, not the whole text.
        text = cbHost->lineEdit()->selectedText();
    } else if (c == mMsg) {
        // Qt separates the paragraphs of a selection with U+2029; other programs expect line
        // feeds.
        text = mMsg->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
    } else if (c == tvNetWork) {
        if (QTreeWidgetItem* node = selectedNode(tvNetWork))
            text = node->text(0);
    } else if (c == lbFavorits) {
        if (QListWidgetItem* item = lbFavorits->currentItem())
            text = item->text();
    }
    // Runs for every source, so with no row, node or selection the clipboard receives an empty
    // text.
    QGuiApplication::clipboard()->setText(text);
}

// Both inserts go in at the cursor and replace a selection. Other sources change nothing, and the
// menu disables nPaste for them.
void TfWispel::PasteIntoControl(QObject* c) {
    QString text = QGuiApplication::clipboard()->text();
    if (c == cbHost)
        cbHost->lineEdit()->insert(text);
    else if (c == mMsg)
        mMsg->insertPlainText(text);
}

void TfWispel::nCopyClick() {
    CopyFromControl(PopupComponent);
}
void TfWispel::nPasteClick() {
    PasteIntoControl(PopupComponent);
}
void TfWispel::nSendMsgClick() {
    PickRecipient(PopupComponent);
}

// The favourites also pass their current row, which is -1 when none is current. For the remaining
// sources nothing opens, and PopupMenu1Popup hides the item there.
void TfWispel::nSettingsClick() {
    if (PopupComponent == tvNetWork)
        OpenSettings(3, -1);
    else if (PopupComponent == lbFavorits)
        OpenSettings(2, lbFavorits->currentRow());
    else if (PopupComponent == sgHistory)
        OpenSettings(1, -1);
}

void TfWispel::nRestoreClick() {
    vcl::Application->Restore();
}
void TfWispel::nToolsClick() {
    OpenSettings(0, -1);
}
void TfWispel::nExitClick() {
    RequestExit();
}
void TfWispel::sbToolsClick() {
    OpenSettings(0, -1);
}
