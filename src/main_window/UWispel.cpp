// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's life: creation, the start-up sequence, the activation by
// a second instance and the close path.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "dialogs/UProp.h"
#include "network/UthNW.h"
#include "transport/UMsgSend.h"
#include "core/Instance.h"
#include "util/UUtils.h"
#include "util/Version.h"
#include "vcl/Dialogs.h"
#include "vcl/RegisteredMessages.h"
#include "vcl/Thread.h"
#include "vcl/TrayIcon.h"
#include "winapi/codepage_qt.h"
#include "winapi/kernel32.h"

#include <QCloseEvent>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

TfWispel* fWispel = nullptr;

TfWispel::TfWispel(const QString& exeDir) : exeDirOverride_(exeDir) {
    fWispel = this;
    setMainWindowPort(this);
    setObjectName("fWispel");
    setWindowTitle(version::Caption);
    if (!vcl::Application)
        new vcl::TApplication; // freed with the process; tests build forms without an entry
    aligner_ = new vcl::TAligner(this);
    createControls();
    createPopupMenu();
    createTrayIcon();
    InitNetworkPanel();
    InitFavoritesPanel();
    creating_ = false;
    FormCreate();
}

TfWispel::~TfWispel() {
    vcl::SetMainWindowGone();
    StopReceiver(); // it would take pop-ups for a window that is gone
    if (vcl::Application && vcl::Application->MainForm() == this) {
        vcl::Application->OnMinimize = nullptr;
        vcl::Application->OnRestore = nullptr;
        vcl::Application->OnActivate = nullptr;
        vcl::Application->OnDeactivate = nullptr;
        vcl::Application->OnMessage = nullptr;
        vcl::Application->SetMainForm(nullptr);
    }
    if (fWispel == this)
        fWispel = nullptr;
    if (mainWindowPort() == this)
        setMainWindowPort(nullptr);
}

void TfWispel::FormCreate() {
    fProp = nullptr;

    vcl::TApplication* app = vcl::Application;
    app->OnMinimize = [this] { AppMinimize(); };
    app->OnRestore = [this] { AppRestore(); };
    app->OnDeactivate = [this] { AppDeactivate(); };
    app->OnActivate = [this] { AppActivate(); };
    app->OnMessage = [this](const vcl::TMsg& msg, bool& handled) { AppMessage(msg, handled); };
    app->SetMainForm(this);
    app->HookRegisteredMessage(InstanceName);

    ExeDir = exeDirOverride_.isEmpty() ? DefaultExeDir() : exeDirOverride_;
    if (!ExeDir.isEmpty() && !ExeDir.endsWith('/'))
        ExeDir += '/';
    // The program's folder is the current one also while its files are kept
    // per user: what it ships is found there.
    const QString current = shippedDir_.isEmpty() ? ExeDir : shippedDir_;
    if (!current.isEmpty())
        SetCurrentDirectoryA(codepage::toAnsi(current).c_str());

    TrayIcon->SetIcons({icons::trayIcon(0), icons::trayIcon(1)});
    setWindowIcon(TrayIcon->Icons.first());
    TrayIcon->SetIcon(windowIcon());
    TrayIcon->SetHint(windowTitle());
    TrayIcon->Show();
    // The panel's item watcher, once the window is up: it may come later.
    QTimer::singleShot(0, TrayIcon, &vcl::TRxTrayIcon::WatchStatusNotifierHost);

    IsWinNT = GetVersion() < 0x80000000u;
    if (IsWinNT)
        BindNetApi([this](const QString& text) {
            vcl::ShowErrorBox(text, vcl::BoxModality::Application, this);
        });

    InitMainWindow();
}

void TfWispel::InitMainWindow() {
    ExitRequested = false;
    ClearHistory();
    LoadHosts();
    FillHostCombo();
    LoadSettings();

    if (Settings.SaveNet && QFile::exists(ExeDir + "Wispel.nwk")) {
        LoadNetworkTree();
        if (QTreeWidgetItem* first = tvNetWork->topLevelItem(0))
            first->setExpanded(true);
        RefreshSeenMarks();
    }

    sbNet->setChecked(Settings.VisibleNet);
    sbMain->setChecked(Settings.VisibleMain);

    TrackGeometry = false;
    SetWindowBounds(QRect(Settings.Left, Settings.Top, Settings.Width, Settings.Heigth));
    switch (Settings.PendingWindowState) {
    case TWindowState::wsMaximized:
        setWindowState(windowState() | Qt::WindowMaximized);
        break;
    case TWindowState::wsMinimized:
        formMinimized_ = true;
        vcl::Application->Minimize();
        break;
    case TWindowState::wsNormal:
        break;
    }
    TrackGeometry = true;

    ApplyNetPanelVisible(true);
    ApplyMainPanelVisible(true);

    if (Settings.MinimizeStart)
        vcl::Application->Minimize();

    sbTools2->setIcon(sbTools->icon());
    sbAbout2->setIcon(sbAbout->icon());
    sbtHelp2->setIcon(sbtHelp->icon());

    PrevHotIndex = -1;
    StartReceiver();
    WatchReceiveObstacles();
    if (Settings.StartRefresh || Settings.AutoRefresh)
        StartNetworkScan();
}

void TfWispel::AppMessage(const vcl::TMsg& msg, bool& handled) {
    // Not marked as handled: the message goes on to normal processing.
    (void)handled;
    if (msg.message == ActivationMessage)
        vcl::Application->Restore();
}

void TfWispel::RequestExit() {
    ExitRequested = true;
    close();
}

void TfWispel::Terminate() {
    unattended_ = true;
    ExitRequested = true;
    if (closeFailed_ || closing_)
        mustEnd_ = true;
    // A close under way (its box was just closed) goes on by itself.
    if (!closing_)
        close();
}

void TfWispel::EndSession() {
    mustEnd_ = true;
    Terminate();
}

void TfWispel::FormCloseQuery(bool& canClose) {
    vcl::Application->Minimize();
    bool ending = !Settings.MinimizeX || ExitRequested;
    if (ending)
        StopWorkers(StopStage::Ask);
    SaveState();
    if (ending)
        StopWorkers(StopStage::WaitAndForce);
    canClose = true;
}

void TfWispel::FormClose(TCloseAction& action) {
    if (Settings.MinimizeX && !ExitRequested) {
        vcl::Application->Minimize();
        action = TCloseAction::caNone;
    }
}

void TfWispel::SaveState() {
    // Each file on its own: one that cannot be written keeps no other from
    // being saved. The first failure of the settings or the hosts is raised
    // once all were tried, unless the program must end: then every failure
    // is only told. Wispel.nwk is a cache of the last scan: its failure is
    // told and the close goes on.
    std::exception_ptr first;
    QStringList failures;
    for (void (TfWispel::*save)() : {&TfWispel::SaveSettings, &TfWispel::SaveHosts}) {
        try {
            (this->*save)();
        } catch (const std::exception& error) {
            if (!first)
                first = std::current_exception();
            failures << QString::fromUtf8(error.what());
        }
    }
    if (Settings.SaveNet)
        if (const QString tree = saveTreeFile(); !tree.isEmpty())
            failures << tree;
    if (first && !mustEnd_)
        std::rethrow_exception(first);
    for (const QString& failure : failures)
        reportSaveFailure(failure);
}

void TfWispel::reportSaveFailure(const QString& text) {
    if (unattended_ || mustEnd_) {
        // The program ends without waiting for anybody: said where the
        // session keeps what programs tell.
        std::fprintf(stderr, "wispel: %s\n", text.toUtf8().constData());
        return;
    }
    vcl::Application->HandleException(std::runtime_error(text.toStdString()));
}

void TfWispel::StopWorkers(StopStage stage) {
    if (stage == StopStage::Ask) {
        if (!Scan.Abort())
            return;
        StopReceiver();
        return;
    }
    if (IsWinNT)
        UnbindNetApi();
    Scan.Finish();
}

void TfWispel::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    bool canClose = true;
    closing_ = true;
    try {
        FormCloseQuery(canClose);
    } catch (const std::exception& error) {
        // A failed save: the user is told and the program goes on, still
        // receiving.
        event->ignore();
        StartReceiver();
        closeFailed_ = true;
        vcl::Application->HandleException(error);
        closing_ = false;
        // A termination request came while the report was open: the end
        // goes on. Otherwise the user is back, and later failures are his
        // to read in a box again.
        if (mustEnd_)
            QTimer::singleShot(0, this, [this] { close(); });
        else
            unattended_ = false;
        return;
    }
    closing_ = false;
    TCloseAction action = canClose ? TCloseAction::caFree : TCloseAction::caNone;
    if (canClose)
        FormClose(action);
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    closed_ = true;
    vcl::SetMainWindowGone();
    TrayIcon->Hide();
    event->accept();
    emit Closed();
}
