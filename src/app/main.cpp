// Program entry: the single-instance guard, then either the hand-over to the
// running instance or the main window and its message loop.
#include "app/Termination.h"
#include "app/TestControl.h"
#include "app/UPrevRun.h"
#include "main_window/UWispel.h"
#include "vcl/Forms.h"
#include "winapi/msgsvc/MessengerService.h"
#include "winapi/user32.h"

int main(int argc, char** argv) {
    CheckPrevInstance();
    ActivationMessage = RegisterWindowMessageA(InstanceName);
    if (PrevInstanceRunning) {
        PostMessageA(HWND_BROADCAST, ActivationMessage, 0, 0);
        return 0;
    }

    vcl::TGuiApplication app(argc, argv);
    // Message boxes and pop-ups come and go while the window sits in the
    // tray; only the main window's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    vcl::TApplication application;
    application.SetTitle("Wispel 3.30");
    msgsvc::startPlatform();

    // SIGTERM, SIGINT and the end of the desktop session ask to close the
    // window for good, so everything is saved first. A signal during the
    // start-up waits for the message loop, when the window exists.
    TfWispel* mainForm = nullptr;
    installTerminationRequest([&mainForm] {
        if (mainForm)
            mainForm->RequestExit();
    });

    TfWispel form;
    mainForm = &form;
    QObject::connect(&form, &TfWispel::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.RequestExit(); });
    startTestControl(&form);
    application.ShowMainForm();
    return app.exec();
}
