// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes of the program, as the class library shows them: each is
// a "#32770" dialog in the window registry with its caption and a "Static"
// child holding the text. GUI thread only; workers go through Synchronize.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vcl {

enum class BoxKind {
    Error,        // caption "Error", error icon, OK
    Notice,       // caption = application title, no icon, OK
    Warning,      // caption "Warning", warning icon, Yes and No
    Confirmation, // caption "Confirm", question icon, Yes and No
    Information,  // caption "Information", information icon, Yes and No
};

enum class BoxModality {
    Application, // the other windows are disabled while it is open
    None,        // the other windows stay usable; only the caller waits
};

// The window a box or dialog opened for `asking` stands over: asking's window
// while it is on screen, else the window the user is in (a modal one first);
// none while no window of the program is shown, so the box shows on its own.
QWidget* BoxOwner(QWidget* asking);

// Shows the box over owner (see BoxOwner) and returns when it is closed:
// true for OK or Yes.
bool ShowMessageBox(BoxKind kind, const QString& text,
                    BoxModality modality = BoxModality::Application, QWidget* owner = nullptr);

// Opens the box over owner without waiting and without disabling the other
// windows; onClosed(true for OK or Yes) runs on the GUI thread when it is
// closed.
void OpenMessageBox(BoxKind kind, const QString& text, std::function<void(bool)> onClosed,
                    QWidget* owner = nullptr);

// Closes every box that is open, as its OK or No button would: a request to
// end the program must not wait for the user.
void CloseMessageBoxes();

inline void ShowErrorBox(const QString& text, BoxModality modality = BoxModality::Application,
                         QWidget* owner = nullptr) {
    ShowMessageBox(BoxKind::Error, text, modality, owner);
}
inline void ShowNotice(const QString& text, BoxModality modality = BoxModality::Application,
                       QWidget* owner = nullptr) {
    ShowMessageBox(BoxKind::Notice, text, modality, owner);
}
inline bool AskYesNo(const QString& text, BoxKind kind = BoxKind::Confirmation,
                     QWidget* owner = nullptr) {
    return ShowMessageBox(kind, text, BoxModality::Application, owner);
}

// The caption of notices: the application's name and version.
QString ApplicationTitle();

} // namespace vcl
