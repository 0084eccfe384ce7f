// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the single-instance guard, then either the hand-over to the
// running instance or the main window and its message loop.
#include "app/FirstFrame.h"
#include "app/Termination.h"
#ifdef WISPEL_TEST_CONTROL
#include "app/TestControl.h"
#endif
#include "app/UPrevRun.h"
#include "util/Version.h"
#include "main_window/Icons.h"
#include "main_window/UWispel.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/user32.h"

#include <cstdio>

int main(int argc, char** argv) {
    CheckPrevInstance();
    ActivationMessage = RegisterWindowMessageA(InstanceName);
    if (PrevInstanceRunning) {
        PostMessageA(HWND_BROADCAST, ActivationMessage, 0, 0);
        return 0;
    }

    vcl::TGuiApplication app(argc, argv);
    version::nameApplication();
    if (const InstanceCheckFailure& failure = PrevInstanceCheckFailure(); !failure.log.empty()) {
        std::fprintf(stderr, "wispel: cannot start: %s.\n", failure.log.c_str());
        QApplication::setWindowIcon(icons::trayIcon(0));
        // A termination request closes the box, as it closes the program's others.
        installTerminationRequest([] { vcl::CloseMessageBoxes(); });
#ifdef WISPEL_TEST_CONTROL
        startTestControl(&app);
#endif
        vcl::ShowErrorBox(failure.message);
        return 1;
    }
    // The desktop ties the windows to the menu entry and its icon by this
    // name (on Wayland it is the app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("lan.wispel.Wispel"));
    QApplication::setWindowIcon(icons::trayIcon(0));
    // Message boxes and pop-ups come and go while the window sits in the
    // tray; only the main window's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    vcl::TApplication application;
    msgsvc::startPlatform();

    // SIGTERM, SIGINT and the end of the desktop session ask to close the
    // window for good, so everything is saved first. An open message box
    // gives way to the request; one that comes while the window is still
    // being created (the start-up error box) is carried out once it exists.
    // A save that fails keeps a signal's close from completing (the box says
    // why), but not the next signal's nor the end of the session.
    TfWispel* mainForm = nullptr;
    bool exitAsked = false;
    installTerminationRequest([&mainForm, &exitAsked] {
        vcl::CloseMessageBoxes();
        if (mainForm)
            mainForm->Terminate();
        else
            exitAsked = true;
    });

    TfWispel form;
    mainForm = &form;
    QObject::connect(&form, &TfWispel::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager&) {
        vcl::CloseMessageBoxes();
        form.EndSession();
    });
#ifdef WISPEL_TEST_CONTROL
    startTestControl(&form);
#endif
    if (exitAsked)
        form.Terminate();
    if (form.isClosed())
        return 0;
    reportFirstFrame(&form);
    application.ShowMainForm();
    return app.exec();
}
