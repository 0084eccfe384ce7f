// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Dialogs.h"

#include "winapi/msgsvc/registered_dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

namespace vcl {

// Builds the program's message boxes and shows them in one of two ways. makeBox picks icon,
// caption and buttons from the kind, finds the owner through BoxOwner and enters the box in a list
// shared by the whole unit. ShowMessageBox then waits for the answer in a nested event loop, while
// OpenMessageBox returns at once and hands the answer to a callback. CloseMessageBoxes goes
// through the shared list and finishes the boxes still open, which lets waiting callers go on.
QString ApplicationTitle() {
    const QString version = QCoreApplication::applicationVersion();
    const QString name = QCoreApplication::applicationName();
    return version.isEmpty() ? name : name + u' ' + version;
}

QWidget* BoxOwner(QWidget* asking) {
    // A minimised window counts as absent, since a box tied to it could stay out of sight. The
    // result is the top-level window even when a child widget was asked about.
    auto onScreen = [](QWidget* w) {
        return w && w->isVisible() && !w->isMinimized() ? w->window() : nullptr;
    };
    if (QWidget* own = onScreen(asking ? asking->window() : nullptr))
        return own;
    if (QWidget* modal = onScreen(QApplication::activeModalWidget()))
        return modal;
    return onScreen(QApplication::activeWindow());
}

namespace {

// The boxes open now, so that a request to end the program can close them.
QList<QPointer<QMessageBox>>& openBoxes() {
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}

QMessageBox* makeBox(BoxKind kind, const QString& text, QWidget* owner) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    // Yes and No stand unless a case replaces them, so the three asking kinds set only icon and
    // caption.
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    switch (kind) {
    case BoxKind::Error:
        icon = QMessageBox::Critical;
        caption = QStringLiteral("Error");
        buttons = QMessageBox::Ok;
        break;
    case BoxKind::Notice:
        caption = ApplicationTitle();
        buttons = QMessageBox::Ok;
        break;
    case BoxKind::Warning:
        icon = QMessageBox::Warning;
        caption = QStringLiteral("Warning");
        break;
    case BoxKind::Confirmation:
        icon = QMessageBox::Question;
        caption = QStringLiteral("Confirm");
        break;
    case BoxKind::Information:
        icon = QMessageBox::Information;
        caption = QStringLiteral("Information");
        break;
    }

    // Its parent is the window it answers: Qt names that in WM_TRANSIENT_FOR,
    // and a window manager stacks a transient over its owner, in the owner's
    // layer (also when that stays on top). Without one the box is transient
    // for Qt's hidden leader window and may open behind.
    auto* box = new QMessageBox(icon, caption, text, buttons, BoxOwner(owner));
    // The registry's picture of the box, in order: an Error box lists an empty Static, the text
    // and OK; a Notice has no icon and starts with the text.
    std::vector<msgsvc::RegisteredDialog::Child> children;
    if (icon != QMessageBox::NoIcon)
        children.push_back({QStringLiteral("Static"), QString()}); // the icon
    children.push_back({QStringLiteral("Static"), text});
    if (buttons & QMessageBox::Ok)
        children.push_back({QStringLiteral("Button"), QStringLiteral("OK")});
    else
        children.insert(children.end(), {{QStringLiteral("Button"), QStringLiteral("&Yes")},
                                         {QStringLiteral("Button"), QStringLiteral("&No")}});
    new msgsvc::RegisteredDialog(box, std::move(children));
    // A deleted box leaves a null pointer behind; dropping those here keeps the list from growing
    // with every box shown.
    openBoxes().removeAll(nullptr);
    openBoxes().append(box);
    return box;
}

bool accepted(int result) {
    return result == QMessageBox::Ok || result == QMessageBox::Yes;
}

} // namespace

bool ShowMessageBox(BoxKind kind, const QString& text, BoxModality modality, QWidget* owner) {
    QPointer<QMessageBox> box = makeBox(kind, text, owner);
    // Counts as a refusal if the wait ends without an answer.
    int result = QMessageBox::No;
    if (modality == BoxModality::Application) {
        box->setWindowModality(Qt::ApplicationModal);
        result = box->exec();
    } else {
        box->setWindowModality(Qt::NonModal); // a message box is modal unless told
        QEventLoop loop;
        QObject::connect(box, &QDialog::finished, &loop, [&](int r) {
            result = r;
            loop.quit();
        });
        box->show();
        loop.exec();
    }
    // The owner may have deleted the box during the wait; the QPointer is then null and this does
    // nothing.
    delete box;
    return accepted(result);
}

void OpenMessageBox(BoxKind kind, const QString& text, std::function<void(bool)> onClosed,
                    QWidget* owner) {
    QMessageBox* box = makeBox(kind, text, owner);
    // Nobody waits for this box, so it has to delete itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QDialog::finished, box, [onClosed = std::move(onClosed)](int r) {
        if (onClosed)
            onClosed(accepted(r));
    });
    box->show();
}

void CloseMessageBoxes() {
    // A copy, because done() runs the callers' handlers, and one that opens another box changes
    // the shared list during the loop. Hidden boxes are passed over: they have been answered and
    // may only be awaiting deletion.
    const QList<QPointer<QMessageBox>> boxes = openBoxes();
    for (const QPointer<QMessageBox>& box : boxes)
        if (box && !box->isHidden())
            box->done(box->standardButtons() & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::No);
}

} // namespace vcl
