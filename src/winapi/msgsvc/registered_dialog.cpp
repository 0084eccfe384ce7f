// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/msgsvc/registered_dialog.h"

#include "winapi/codepage_qt.h"
#include "winapi/window_registry.h"

#include <QDialog>
#include <QEvent>

namespace msgsvc {

RegisteredDialog::RegisteredDialog(QDialog* dialog, std::vector<Child> children)
    : QObject(dialog), dialog_(dialog), children_(std::move(children)) {
    dialog->installEventFilter(this);
    // A dialog that is already visible sends no Show event for this, so it is registered at once;
    // no placement can be set yet, so it goes on top.
    if (dialog->isVisible())
        add();
}

RegisteredDialog::~RegisteredDialog() {
    drop();
}

bool RegisteredDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dialog_) {
        switch (event->type()) {
        case QEvent::Show:
            add();
            break;
        case QEvent::Hide:
            drop();
            break;
        case QEvent::WindowActivate:
            if (HWND h = handle(); h && raiseOnActivate_)
                windowreg::bringToTop(h);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void RegisteredDialog::add() {
    // A second Show while registered must not add another window, as the first handle would be
    // overwritten and never removed.
    if (handle())
        return;
    // The handler runs on the posting thread; the close itself happens here.
    // drop() removes the window before this object goes, and remove() waits
    // for a running handler, so `this` is alive whenever it is called.
    windowreg::ChildWindows children;
    for (const Child& child : children_)
        children.emplace_back(codepage::toAnsi(child.className), codepage::toAnsi(child.text));
    HWND h = windowreg::addTopLevelBelow(
        placement_ ? placement_() : nullptr, "#32770", codepage::toAnsi(dialog_->windowTitle()),
        [this] {
            QMetaObject::invokeMethod(this, &RegisteredDialog::closeRequested,
                                      Qt::QueuedConnection);
        },
        children,
        [this] {
            QMetaObject::invokeMethod(this, &RegisteredDialog::textRead, Qt::QueuedConnection);
        });
    handle_ = h;
}

void RegisteredDialog::drop() {
    // The exchange empties handle_ before the removal, so the destructor's drop() after a hide
    // finds null and removes nothing twice.
    if (HWND h = handle_.exchange(nullptr))
        windowreg::remove(h);
}

void RegisteredDialog::bringToTop() {
    if (HWND h = handle()) {
        windowreg::bringToTop(h);
        dialog_->raise();
    }
}

void RegisteredDialog::textRead() {
    if (handle())
        emit childTextRead();
}

void RegisteredDialog::closeRequested() {
    if (!handle())
        return;
    // A dialog closed before it was ever shown gets no hide to leave by.
    drop();
    dialog_->reject();
}

} // namespace msgsvc
