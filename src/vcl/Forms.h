// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: minimising and restoring the program as a whole,
// the application-wide events and the message hook that sees every
// message the program receives from other processes.
#pragma once

#include "winapi/wintypes.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>
#include <exception>
#include <functional>

namespace vcl {

struct TMsg {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class TApplication : public QObject {
    Q_OBJECT
public:
    TApplication();
    ~TApplication() override;

    void SetMainForm(QWidget* form);
    QWidget* MainForm() const { return mainForm_; }

    // Minimised: the main form is iconified (and possibly without its
    // taskbar button, see HideTaskbarButton).
    bool Minimized() const { return minimized_; }
    void Minimize();
    // Only when minimised: the main form comes back and is activated.
    void Restore();
    void BringToFront();

    // Takes the minimised main form off the taskbar; Restore brings it back.
    void HideTaskbarButton();
    void ShowTaskbarButton();

    // Shows the main form as it was left by the start-up (minimised forms
    // without a taskbar button stay hidden).
    void ShowMainForm();

    // Starts listening for a registered message broadcast by other
    // processes; each arrives at OnMessage on the GUI thread.
    void HookRegisteredMessage(const char* name);
    // Hands a message to OnMessage (from any thread).
    void PostAppMessage(const TMsg& msg);

    // An error that no handler caught: OnException when set, else the
    // standard error box.
    void HandleException(const std::exception& error);
    void ShowException(const std::exception& error);
    std::function<void(const std::exception&)> OnException;

    std::function<void()> OnMinimize;
    std::function<void()> OnRestore;
    std::function<void()> OnActivate;
    std::function<void()> OnDeactivate;
    std::function<void(const TMsg&, bool& handled)> OnMessage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deliver(const TMsg& msg);
    void followFormState();

    QPointer<QWidget> mainForm_;
    bool minimized_ = false;
    bool taskbarHidden_ = false;
    bool changing_ = false;
    bool checkQueued_ = false;
};

// The one application object; set while a TApplication exists.
extern TApplication* Application;

// A QApplication whose event handlers may throw: what escapes a handler is
// shown in the application's error box and the handler's event is dropped.
// Installs Qt's own texts (standard buttons, the colour dialog) for the first
// of the locale's languages that Qt is translated into; the translator, owned
// by the application, or null when there is none (or none is installed).
QTranslator* LoadQtTranslations(const QLocale& locale);

class TGuiApplication : public QApplication {
public:
    // Qt's own texts follow the session's language.
    TGuiApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace vcl
