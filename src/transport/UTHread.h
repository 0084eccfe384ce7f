// SPDX-License-Identifier: GPL-3.0-or-later
// The send worker (one per message) and the receive worker (one per run).
#pragma once

#include "core/RecipientLevel.h"
#include "vcl/Thread.h"
#include "winapi/wintypes.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MainWindowPort;
class TSendLanes;

// A worker that serves the main window it was started from.
class TWindowWorker : public vcl::TThread {
protected:
    TWindowWorker();
    // Runs a step on that window on the GUI thread and waits; false, running
    // nothing, once it is not the main window any more.
    bool OnWindow(const std::function<void(MainWindowPort*)>& step);
    // That window while it is the main window, else none (GUI thread).
    MainWindowPort* Window() const;

private:
    MainWindowPort* port_; // compared and used on the GUI thread only
    std::uint64_t serial_;
};

// Sends one message: marks its history row, sends it by Net Send or by the
// messenger mailslot, and marks the row delivered or failed. Frees itself.
//
// Messages to one recipient leave one after another in the order they were
// started, so they arrive in the order they were written; a recipient that
// does not answer holds up only its own messages. At most
// kMaxSendsOnTheWire sends are on the network at once.
class TToSend : public TWindowWorker {
public:
    static constexpr int kMaxSendsOnTheWire = 16;

    TToSend();
    // Takes the message's place in its recipient's line and resumes the
    // worker; the fields are set before.
    void Start();

    RecipientLevel Level = LevelComputer;
    int StatusIndex = -1;
    QString Text;      // already cut to its limit
    QString Recipient; // as typed in cbHost
    QString Address;   // the host's IP address, or empty
    int HostIndex = -1;
    bool UseAddress = false;

protected:
    void Execute() override;

private:
    static std::shared_ptr<TSendLanes> Lanes();

    const std::shared_ptr<TSendLanes> lanes_;
    bool sent_ = false;
    QString lane_;
    std::uint64_t ticket_ = 0;
};

// The transports a send can take; tests put slow or failing ones here.
struct TSendTransports {
    std::function<bool(const QString& target, const QString& text)> netSend;
    std::function<bool(const QString& target, const QString& text)> mailslot;
};
// The ones in use; by default Net Send and the messenger mailslot.
TSendTransports& SendTransports();

// Polls for incoming messages every 100 ms: the Messenger service's pop-ups
// on the NT family, the program's own mailslot on the 9x family. It also
// wakes as soon as something arrives (a pop-up comes or goes, a datagram
// waits), so an arrival does not wait for the next check.
class TGetMsg : public TWindowWorker {
public:
    TGetMsg();
    ~TGetMsg() override;

    // The longest wait between two checks, in ms, read at every wait;
    // tests lengthen it to see that an arrival does not wait for the check.
    static inline std::atomic<DWORD> CheckPeriod{100};

    // The last accepted message: the raw datagram on the 9x family, the
    // pop-up text (UTF-8) on the NT family.
    QByteArray LastText;
    // NT family: the pop-up it came from, and whether it was closed by us.
    HWND LastWindow = nullptr;
    bool LastWindowClosed = false;
    // NT family: pop-ups recorded and left open, which may come back on top
    // when a later one is closed; handles of closed windows are dropped.
    std::vector<HWND> OpenTaken;
    // 9x family: \\.\mailslot\messngr while the worker runs, which alone
    // uses it; INVALID_HANDLE_VALUE while it is not open.
    HANDLE Mailslot = INVALID_HANDLE_VALUE;

    // OnWindow; once the window is gone the worker ends as well.
    bool Sync(const std::function<void(MainWindowPort*)>& step);

    // Shows a box through the GUI thread and waits until the user closed it,
    // the worker is asked to end or the window goes. The main window stays
    // usable meanwhile. error: caption "Error" with the error icon; else a
    // plain notice under the application title.
    void ShowBoxAndWait(const QString& text, bool error);

protected:
    void Execute() override;

private:
    void CloseMailslot();
};

// One polling step of each family.
void CheckMailslot(TGetMsg* worker);
void CheckMessengerWindow(TGetMsg* worker);

