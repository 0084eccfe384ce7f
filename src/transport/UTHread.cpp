// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/UTHread.h"

#include "core/History.h"
#include "core/Hosts.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "transport/UMsgGet.h"
#include "transport/UMsgSend.h"
#include "vcl/Dialogs.h"
#include "winapi/kernel32.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/user32.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// The lines of sends per recipient: a ticket is taken in the order the sends
// are started, and a send goes on the wire when all earlier sends to the same
// recipient are done and fewer than the cap are on the wire.
class TSendLanes {
public:
    std::uint64_t take(const QString& lane) {
        std::lock_guard guard(lock_);
        return lanes_[lane].issued++;
    }
    void enter(const QString& lane, std::uint64_t ticket) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] {
            return lanes_[lane].next == ticket && onWire_ < TToSend::kMaxSendsOnTheWire;
        });
        ++onWire_;
    }
    void leave(const QString& lane, std::uint64_t ticket, bool entered) {
        {
            std::lock_guard guard(lock_);
            if (entered)
                --onWire_;
            Lane& l = lanes_[lane];
            l.finished.insert(ticket);
            while (l.finished.erase(l.next))
                ++l.next;
            if (l.next == l.issued)
                lanes_.erase(lane);
        }
        changed_.notify_all();
    }

private:
    struct Lane {
        std::uint64_t issued = 0, next = 0;
        std::set<std::uint64_t> finished;
    };
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<QString, Lane> lanes_;
    int onWire_ = 0;
};

// The lines of the process's senders. Each sender holds them too: one blocked
// in the network while the process ends still has them.
std::shared_ptr<TSendLanes> TToSend::Lanes() {
    static const auto lanes = std::make_shared<TSendLanes>();
    return lanes;
}

TSendTransports& SendTransports() {
    static TSendTransports* transports = new TSendTransports{SendNetMessage, SendMailslotMessage};
    return *transports; // never destroyed, as the lanes
}

TWindowWorker::TWindowWorker()
    : vcl::TThread(true), port_(mainWindowPort()), serial_(mainWindowPortSerial()) {}

MainWindowPort* TWindowWorker::Window() const {
    return port_ && mainWindowPort() == port_ && mainWindowPortSerial() == serial_ ? port_
                                                                                   : nullptr;
}

bool TWindowWorker::OnWindow(const std::function<void(MainWindowPort*)>& step) {
    bool ran = false;
    Synchronize([&] {
        if (MainWindowPort* window = Window()) {
            step(window);
            ran = true;
        }
    });
    return ran;
}

TToSend::TToSend() : lanes_(Lanes()) {
    FreeOnTerminate = true;
}

void TToSend::Start() {
    lane_ = asciiUpper(Recipient);
    ticket_ = lanes_->take(lane_);
    Resume();
}

void TToSend::Execute() {
    struct Place { // the line moves on however the worker ends
        TToSend* self;
        bool entered = false;
        ~Place() {
            if (self)
                self->lanes_->leave(self->lane_, self->ticket_, entered);
        }
    } place{this};
    // Every step that touches the window or the shared lists runs on the GUI
    // thread; once the window is gone the worker stops where it is.
    if (!OnWindow([this](MainWindowPort* f) {
            f->SetHistoryStatus(StatusIndex, StatusInProgress);
            f->UpdateClearButton();
            // The row shows what the other side gets.
            f->AddHistoryRow(Recipient, MessageAsSent(Text), HistoryDirection::Outgoing,
                             StatusIndex);
            if (Settings.ClearOldMsg && Settings.TypeClearOldMsg == ClearType::Always)
                f->SetMemoText(QString());
            if (Settings.ClearOldMsg && Settings.TypeClearOldMsg == ClearType::SentPart)
                f->SetMemoText(f->MemoText().mid(Text.size()));
            f->UpdateCharCounter();
        }))
        return;

    const QString target = UseAddress && !Address.isEmpty() && IsWinNT ? Address : Recipient;
    const TSendTransports& transports = SendTransports();
    lanes_->enter(lane_, ticket_);
    place.entered = true;
    SetLastError(ERROR_SUCCESS); // what the transport leaves tells why it failed
    sent_ = IsWinNT && Level == LevelComputer ? transports.netSend(target, Text)
                                              : transports.mailslot(target, Text);
    const DWORD failure = sent_ ? ERROR_SUCCESS : GetLastError();

    lanes_->leave(lane_, ticket_, true);
    place.self = nullptr;
    OnWindow([this, failure](MainWindowPort* f) {
        if (!sent_) {
            f->SetHistoryStatus(StatusIndex, StatusFailed, SendFailureText(failure));
        } else {
            f->SetHistoryStatus(StatusIndex, StatusDelivered);
            if (HostIndex == -1) {
                f->AddAnsweredHost(Recipient, Level);
            } else {
                f->SetSeenMark(Recipient);
            }
            if (Settings.ClearOldMsg && Settings.TypeClearOldMsg == ClearType::Unedited &&
                f->MemoText() == Text)
                f->SetMemoText(QString());
            f->UpdateCharCounter();
        }
        f->UpdateClearButton();
    });
}

TGetMsg::TGetMsg() = default;

TGetMsg::~TGetMsg() {
    CloseMailslot();
}

void TGetMsg::CloseMailslot() {
    if (Mailslot != INVALID_HANDLE_VALUE) { // only the 9x family opens it
        CloseHandle(Mailslot);
        Mailslot = INVALID_HANDLE_VALUE;
    }
}

bool TGetMsg::Sync(const std::function<void(MainWindowPort*)>& step) {
    if (OnWindow(step))
        return true;
    Terminate(); // the window it served is gone
    return false;
}

void TGetMsg::ShowBoxAndWait(const QString& text, bool error) {
    auto closed = std::make_shared<std::atomic<bool>>(false);
    // The main window's box: over it while it is on screen.
    if (!Sync([&text, error, closed](MainWindowPort* f) {
            vcl::OpenMessageBox(
                error ? vcl::BoxKind::Error : vcl::BoxKind::Notice, text,
                [closed](bool) { *closed = true; }, f->BoxOwner());
        }))
        return;
    while (!*closed && !Terminated() && !vcl::MainWindowGone())
        Sleep(20);
}

void TGetMsg::Execute() {
    LastText.clear();
    if (IsWinNT) {
        LastWindow = nullptr;
        while (!Terminated()) {
            // Taken before the step: a pop-up that comes during it ends the wait.
            const DWORD seen = GetWindowChangeCount();
            CheckMessengerWindow(this);
            WaitForWindowChange(seen, CheckPeriod);
        }
        return;
    }
    Mailslot = CreateMailslotA("\\\\.\\mailslot\\messngr", 0, 0, nullptr);
    if (Mailslot == INVALID_HANDLE_VALUE) {
        ShowBoxAndWait(QStringLiteral("Ошибка: Не могу открыть почтовый ящик"), true);
        return;
    }
    while (!Terminated()) {
        CheckMailslot(this);
        WaitForMailslotMessage(Mailslot, CheckPeriod);
    }
    // Closed as the loop ends, not when the worker is freed: the name must
    // be free for whoever comes next.
    CloseMailslot();
}

void CheckMailslot(TGetMsg* worker) {
    QByteArray datagram;
    auto errorBox = [worker](const QString& text) { worker->ShowBoxAndWait(text, true); };
    if (!ReadMailslotMessage(worker->Mailslot, datagram, errorBox) || datagram == worker->LastText)
        return; // nothing, or the previous datagram once more
    worker->LastText = datagram;
    QString text, originator, recipient;
    SplitDatagram(datagram, text, originator, recipient);
    if (!Settings.ClosedWndMsg) {
        const QLocale locale = QLocale::system();
        const QDateTime now = QDateTime::currentDateTime();
        const QString when = locale.toString(now.date(), QLocale::ShortFormat) + ' ' +
                             locale.toString(now.time(), longTimeFormat(locale));
        worker->ShowBoxAndWait(msgsvc::popupText(originator, recipient, when, text), false);
    }
    worker->Sync([&](MainWindowPort* f) { f->PresentIncoming(originator, text); });
}

void CheckMessengerWindow(TGetMsg* worker) {
    QString text;
    HWND popup = nullptr;
    if (vcl::MainWindowGone() || !FindMessengerWindow(text, popup, Settings.CaptionSS))
        return;
    const bool closing = Settings.ClosedWndMsg;
    if (closing)
        PostMessageA(popup, WM_CLOSE, 0, 0);
    std::erase_if(worker->OpenTaken, [](HWND h) { return !IsWindow(h); });
    if (std::find(worker->OpenTaken.begin(), worker->OpenTaken.end(), popup) !=
        worker->OpenTaken.end())
        return; // a pop-up left open: taken already
    const QByteArray whole = text.toUtf8();
    if (whole == worker->LastText) {
        if (popup == worker->LastWindow)
            return; // closed by us, not gone yet
        // The same text in a second pop-up while the first is still shown is
        // the same message shown twice. Once the first is closed, a pop-up
        // that reads the same (sender, text and second) is a new message.
        if (!worker->LastWindowClosed && IsWindow(worker->LastWindow)) {
            PostMessageA(popup, WM_CLOSE, 0, 0);
            return;
        }
    }
    worker->LastWindow = popup;
    worker->LastWindowClosed = closing;
    worker->LastText = whole;
    if (!closing)
        worker->OpenTaken.push_back(popup);
    QString fromName;
    ParseMessengerText(text, fromName);
    worker->Sync([&](MainWindowPort* f) { f->PresentIncoming(fromName, text); });
}
