// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/InputBox.h"

#include "vcl/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vcl {

bool InputQuery(const QString& caption, const QString& prompt, QString& value, QWidget* owner) {
    // Over the window it was asked from, which gets the focus back after it.
    QPointer<QDialog> box = new QDialog(BoxOwner(owner));
    box->setObjectName("InputBox");
    box->setWindowTitle(caption);
    box->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(box);
    auto* label = new QLabel(prompt, box);
    auto* edit = new QLineEdit(value, box);
    edit->setObjectName("Edit");
    edit->selectAll();
    label->setBuddy(edit);
    // Standard buttons: their texts follow the user's language. Plain, as the
    // box always was, without the style's icons.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    for (QAbstractButton* b : buttons->buttons())
        b->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // Wide enough that a window manager's title bar shows the whole caption
    // beside its buttons: title fonts are bold and often larger.
    QFont title = box->font();
    title.setBold(true);
    if (title.pixelSize() > 0)
        title.setPixelSize(title.pixelSize() * 5 / 4);
    else
        title.setPointSizeF(title.pointSizeF() * 1.25);
    const int captionWidth = QFontMetrics(title).horizontalAdvance(caption) + 140;
    box->setMinimumWidth(std::max(300, captionWidth));
    const bool ok = box->exec() == QDialog::Accepted;
    if (!box)
        return false; // taken down with the application
    if (ok)
        value = edit->text();
    delete box;
    return ok;
}

} // namespace vcl
