// SPDX-License-Identifier: GPL-3.0-or-later
// The host list of the main window: the hosts file, the recipient box and
// the favourites list built from it, and the favourites' seen marks.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "util/UUtils.h"
#include "vcl/IniFiles.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The first item equal to text, letter case ignored for all letters; -1 when none.
int favoriteIndexOf(const TOrvaneListBox* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

void TfWispel::LoadHosts() {
    // A missing file leaves an empty list, silently.
    const QString path = startingFile(HostFileName);
    vcl::ReadState state = vcl::ReadState::Read;
    HostList = readHostFile(path, &state).value_or(THostList{});
    noteUnreadable(path, state);
}

void TfWispel::SaveHosts() {
    const QString path = ExeDir + HostFileName;
    if (leftAlone(path))
        return;
    // A file that cannot be created is skipped silently; a failed write is
    // an error, and the close that asked for the save does not complete.
    if (QString why; writeHostFile(path, HostList, &why) == HostSaveResult::WriteFailed)
        throw std::runtime_error(vcl::UnableToWrite(path, why));
}

int TfWispel::FindHost(const QString& text) const {
    return hostIndex_.find(HostList, text);
}

void TfWispel::AddHost(const QString& name, const QString& address, bool shown, TColor color,
                       std::uint8_t level, const QString& alias) {
    const HostAddResult added = addHostToList(
        HostList, FavoriteHost{name, address, shown, std::uint32_t(color), level, alias});
    if (added.existed) {
        FillHostCombo();
        return;
    }
    if (!shown)
        return;
    const QString& newName = HostList[added.index].Name;
    {
        // The first item of an empty box would become current and replace
        // what the user typed; an added item changes nothing the user sees.
        const QSignalBlocker blocker(cbHost);
        const int current = cbHost->currentIndex();
        const QString typed = cbHost->currentText();
        QLineEdit* edit = cbHost->lineEdit();
        const int cursor = edit->cursorPosition();
        const int selStart = edit->selectionStart();
        const int selLength = edit->selectionLength();
        cbHost->addItem(newName);
        if (cbHost->currentIndex() != current || cbHost->currentText() != typed) {
            cbHost->setCurrentIndex(current);
            cbHost->setEditText(typed);
            if (selStart >= 0)
                edit->setSelection(selStart, selLength);
            else
                edit->setCursorPosition(cursor);
        }
    }
    lbFavorits->addItem(newName);
    ItemToHost.append(added.index);
    HostSeenMark.append(true);
    cbLev->update();
}

void TfWispel::FillHostCombo() {
    const QString typed = cbHost->currentText();
    const QString remembered = asciiUpper(typed);
    LockRedraw(cbHost);
    {
        const QSignalBlocker blocker(cbHost);
        cbHost->clear();
        // Added all at once: the box handles every insertion on its own.
        QStringList names;
        int current = -1;
        for (const FavoriteHost& host : std::as_const(HostList)) {
            if (!host.Shown)
                continue;
            if (asciiUpper(host.Name) == remembered)
                current = int(names.size());
            names << host.Name;
        }
        cbHost->addItems(names);
        // A recipient the user typed stays, favourite or not; only an empty
        // box takes the first item.
        if (current < 0 && cbHost->count() > 0 && typed.isEmpty())
            current = 0;
        cbHost->setCurrentIndex(current);
        if (current < 0)
            cbHost->setEditText(typed);
    }
    UnlockRedraw(cbHost);
    FillFavoritesList();
}

void TfWispel::FillFavoritesList() {
    const QListWidgetItem* selected = lbFavorits->currentItem();
    const QString remembered = selected ? asciiUpper(selected->text()) : QString();
    LockRedraw(pNet);
    lbFavorits->clear();
    ItemToHost.clear();
    HostSeenMark.clear();
    QStringList names;
    int current = -1;
    const THostList& hosts = HostList; // read only: no copy of a list the index shares
    for (int i = 0; i < hosts.size(); ++i) {
        if (!hosts[i].Shown)
            continue;
        if (asciiUpper(hosts[i].Name) == remembered)
            current = int(names.size());
        names << hosts[i].Name;
        ItemToHost.append(i);
    }
    lbFavorits->addItems(names);
    HostSeenMark.fill(false, names.size());
    if (current < 0 && lbFavorits->count() > 0)
        current = 0;
    lbFavorits->setCurrentRow(current);
    UnlockRedraw(pNet);
    RefreshSeenMarks();
}

void TfWispel::RefreshSeenMarks() {
    if (lbFavorits->count() == 0)
        return;
    HostSeenMark.fill(false);
    // The first item of each text, letter case ignored: one look-up per node
    // keeps a tree of thousands quick, and the walk ends once every text
    // was seen. An empty tree (the favourites filled before the tree file is
    // read) has nothing to look for.
    QHash<QString, int> first;
    if (tvNetWork->topLevelItemCount() > 0)
        for (int i = lbFavorits->count() - 1; i >= 0; --i)
            first.insert(lbFavorits->item(i)->text().toCaseFolded(), i);
    qsizetype unseen = first.size();
    std::vector<const QTreeWidgetItem*> pending{tvNetWork->invisibleRootItem()};
    while (unseen > 0 && !pending.empty()) {
        const QTreeWidgetItem* parent = pending.back();
        pending.pop_back();
        for (int i = 0, n = parent->childCount(); i < n && unseen > 0; ++i) {
            const QTreeWidgetItem* node = parent->child(i);
            const auto found = first.find(NodeFoldedText(node));
            if (found != first.end() && *found >= 0) {
                if (*found < HostSeenMark.size())
                    HostSeenMark[*found] = true;
                *found = -1; // counted once
                --unseen;
            }
            if (node->childCount() > 0)
                pending.push_back(node);
        }
    }
    lbFavorits->viewport()->update();
    cbLev->update();
}

void TfWispel::SetSeenMark(const QString& name) {
    const int item = favoriteIndexOf(lbFavorits, name);
    if (item < 0 || item >= HostSeenMark.size())
        return;
    HostSeenMark[item] = true;
    lbFavorits->viewport()->update();
    cbLev->update();
}

int TfWispel::FavoriteHostLevel(int itemIndex) const {
    if (itemIndex < 0 || itemIndex >= ItemToHost.size())
        return -1;
    const int host = ItemToHost[itemIndex];
    return host >= 0 && host < HostList.size() ? HostList[host].Level : -1;
}

void TfWispel::AddAnsweredHost(const QString& name, RecipientLevel level) {
    AddHost(name, QString(), true, 0, std::uint8_t(level), name);
    cbLev->update();
}
