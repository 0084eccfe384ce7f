// SPDX-License-Identifier: GPL-3.0-or-later
// Puts a Qt dialog into the window registry while it is shown, as the
// "#32770" top-level window with its caption and the given children, so the
// user32 window calls see it, and closes it on WM_CLOSE.
#pragma once

#include "winapi/wintypes.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class QDialog;

namespace msgsvc {

class RegisteredDialog : public QObject {
    Q_OBJECT
public:
    struct Child {
        QString className;
        QString text;
    };
    // Owned by the dialog; registers it at its next show.
    RegisteredDialog(QDialog* dialog, std::vector<Child> children);
    ~RegisteredDialog() override;

    // The registry handle while the dialog is shown, else null.
    HWND handle() const { return handle_.load(); }

    // Where the dialog goes in the Z order when it is shown: directly below
    // the window this returns, or on top when it returns null.
    void setPlacement(std::function<HWND()> below) { placement_ = std::move(below); }
    // Whether an activation of the dialog moves it to the top (default).
    void setRaiseOnActivate(bool raise) { raiseOnActivate_ = raise; }
    // Puts the shown dialog on top of the Z order, on screen as well, without
    // activating it.
    void bringToTop();
    // In the registry now, before the dialog is shown (it stays there once
    // shown, until hidden or closed).
    void open() { add(); }

signals:
    // A reader took the text of one of its children (once per show).
    void childTextRead();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add();
    void drop();
    void closeRequested();
    void textRead();

    QDialog* dialog_;
    std::vector<Child> children_;
    std::function<HWND()> placement_;
    bool raiseOnActivate_ = true;
    std::atomic<HWND> handle_ = nullptr;
};

} // namespace msgsvc
