// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Forms.h"

#include "vcl/Dialogs.h"
#include "vcl/RegisteredMessages.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindowStateChangeEvent>

namespace vcl {

// Keeps the program's minimised state in step with its main form and passes application-wide
// events to the handlers set on TApplication. State changes arrive either by Minimize and Restore
// or from the window system, through eventFilter and a queued followFormState; minimized_ is what
// both compare against, so a change already handled is not announced twice. Messages from
// listeners and from PostAppMessage meet in deliver. TGuiApplication::notify catches exceptions
// from event handlers and gives them to the TApplication that the global pointer names.
TApplication* Application = nullptr;

// The QApplication must exist already, as its state signal is connected here.
TApplication::TApplication() {
    Application = this;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive && OnActivate)
                    OnActivate();
                else if (state == Qt::ApplicationInactive && OnDeactivate)
                    OnDeactivate();
            });
}

TApplication::~TApplication() {
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetMainForm(QWidget* form) {
    // The old form must lose the filter, or it would go on sending its events here. A null form is
    // allowed and leaves the application without one.
    if (mainForm_)
        mainForm_->removeEventFilter(this);
    mainForm_ = form;
    minimized_ = form && form->isMinimized();
    taskbarHidden_ = false;
    if (form)
        form->installEventFilter(this);
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
    // The window system reports state changes late, and ours come back to
    // us too: look at the state once the reports have settled.
    if (watched == mainForm_ && event->type() == QEvent::WindowStateChange && !changing_ &&
        !checkQueued_) {
        checkQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the check, so that a state change caused by a handler can queue a
                // check of its own.
                checkQueued_ = false;
                followFormState();
            },
            Qt::QueuedConnection);
    }
    return false;
}

void TApplication::followFormState() {
    if (!mainForm_)
        return;
    bool nowMinimized = mainForm_->windowState() & Qt::WindowMinimized;
    if (nowMinimized && !minimized_) {
        minimized_ = true;
        if (OnMinimize)
            OnMinimize();
    } else if (!nowMinimized && minimized_) {
        minimized_ = false;
        // The form was hidden to take it off the taskbar; no longer minimised, it has to be shown
        // again before OnRestore runs.
        if (taskbarHidden_) {
            taskbarHidden_ = false;
            mainForm_->show();
        }
        if (OnRestore)
            OnRestore();
    }
}

void TApplication::Minimize() {
    if (!mainForm_ || minimized_)
        return;
    // Keeps the filter from queuing a check for a change made here, as OnMinimize is called
    // directly below.
    changing_ = true;
    mainForm_->setWindowState(mainForm_->windowState() | Qt::WindowMinimized);
    changing_ = false;
    // Set before the handler runs, because HideTaskbarButton does nothing unless the form counts
    // as minimised, and OnMinimize may call it.
    minimized_ = true;
    if (OnMinimize)
        OnMinimize();
}

void TApplication::Restore() {
    if (!mainForm_ || !minimized_)
        return;
    changing_ = true;
    minimized_ = false;
    taskbarHidden_ = false;
    mainForm_->setWindowState(mainForm_->windowState() & ~Qt::WindowMinimized);
    // Needed when HideTaskbarButton had hidden the form. It also has to precede BringToFront,
    // which ignores a hidden form.
    mainForm_->show();
    changing_ = false;
    BringToFront();
    if (OnRestore)
        OnRestore();
}

void TApplication::BringToFront() {
    if (!mainForm_ || mainForm_->isHidden())
        return;
    mainForm_->raise();
    mainForm_->activateWindow();
}

void TApplication::HideTaskbarButton() {
    if (!mainForm_ || !minimized_)
        return;
    // Remembered so that ShowMainForm leaves the form hidden until Restore, ShowTaskbarButton or a
    // restore by the window system clears it.
    taskbarHidden_ = true;
    mainForm_->hide();
}

void TApplication::ShowTaskbarButton() {
    if (!mainForm_ || !taskbarHidden_)
        return;
    taskbarHidden_ = false;
    mainForm_->show();
}

void TApplication::ShowMainForm() {
    if (mainForm_ && !taskbarHidden_)
        mainForm_->show();
}

void TApplication::HookRegisteredMessage(const char* name) {
    QString messageName = QString::fromLatin1(name);
    // The object name serves as the key: hooking the same message twice keeps one listener, so
    // OnMessage is not called twice for one broadcast.
    for (auto* existing : findChildren<TRegisteredMessageListener*>())
        if (existing->objectName() == messageName)
            return;
    auto* listener = new TRegisteredMessageListener(messageName, this);
    listener->setObjectName(messageName);
    connect(listener, &TRegisteredMessageListener::Received, this,
            [this](UINT msg, WPARAM wParam, LPARAM lParam) {
                deliver({msg, wParam, lParam});
            });
}

void TApplication::PostAppMessage(const TMsg& msg) {
    // Always queued, even from the GUI thread, so OnMessage runs after the caller has returned to
    // the event loop. The message is captured by value and may go out of scope at the caller.
    QMetaObject::invokeMethod(
        this, [this, msg] { deliver(msg); }, Qt::QueuedConnection);
}

void TApplication::deliver(const TMsg& msg) {
    bool handled = false;
    if (OnMessage)
        OnMessage(msg, handled);
}

void TApplication::HandleException(const std::exception& error) {
    if (OnException)
        OnException(error);
    else
        ShowException(error);
}

void TApplication::ShowException(const std::exception& error) {
    // The text is read in the system's 8-bit encoding. The box is application modal and this
    // returns once it is closed.
    ShowErrorBox(QString::fromLocal8Bit(error.what()));
}

QTranslator* LoadQtTranslations(const QLocale& locale) {
    auto* translator = new QTranslator(qApp);
    // qtbase_ru.qm holds the texts of the widgets module as well.
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    // Reached when no file was found or installing failed; the translator would otherwise stay
    // with the application unused.
    delete translator;
    return nullptr;
}

TGuiApplication::TGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Runs after the QApplication base is built, which the translator needs as its parent.
    LoadQtTranslations(QLocale::system());
}

bool TGuiApplication::notify(QObject* receiver, QEvent* event) {
    // Ends the exception at the innermost event being delivered, before it can unwind through Qt's
    // event loop. Only types derived from std::exception are caught; false reports the event as
    // not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (Application)
            Application->HandleException(error);
        return false;
    }
}

} // namespace vcl
