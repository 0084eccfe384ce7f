#include "vcl/InputBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vcl {

bool InputQuery(const QString& caption, const QString& prompt, QString& value) {
    // Over the window it was asked from, which gets the focus back after it.
    QPointer<QDialog> box = new QDialog(QApplication::activeWindow());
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
    box->setMinimumWidth(300);
    const bool ok = box->exec() == QDialog::Accepted;
    if (!box)
        return false; // taken down with the application
    if (ok)
        value = edit->text();
    delete box;
    return ok;
}

} // namespace vcl
