// SPDX-License-Identifier: GPL-3.0-or-later
// The input box of the class library: a caption, a prompt, one line of text
// and the buttons OK and Cancel.
#pragma once

#include <QString>

class QWidget;

namespace vcl {

// Shows the box modal over owner (vcl::BoxOwner) with value as its text. OK puts the edited text
// into value and returns true; Cancel, Esc or the close box return false and leave value as it was.
// The box's objectName is "InputBox", its edit's "Edit".
bool InputQuery(const QString& caption, const QString& prompt, QString& value,
                QWidget* owner = nullptr);

} // namespace vcl
