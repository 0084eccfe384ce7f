// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/UthNW.h"

#include "core/Hosts.h"
#include "core/Settings.h"
#include "util/UUtils.h"
#include "vcl/Thread.h"

#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Also the unit in which Execute counts the pause between passes.
constexpr auto PollInterval = 500ms;
// Computers added to the tree per hand-over to the GUI thread, so that a
// large group never holds the window up for long.
constexpr qsizetype HostsPerStep = 256;

// One pointer per thread, so workers of different scans do not see each other's.
thread_local const TScanState* currentScan = nullptr;

} // namespace

// Keeps the previous pointer for the destructor, so guards can be nested. The scan is not owned
// and must outlive the guard.
TScanOnThread::TScanOnThread(const TScanState* scan) : before_(std::exchange(currentScan, scan)) {}

TScanOnThread::~TScanOnThread() {
    currentScan = before_;
}

const TScanState* CurrentScan() {
    return currentScan;
}

// An empty slot means finished or stopped. No slots at all counts as done, since no worker was
// started.
bool TScanState::AllHostWorkersDone(const std::shared_ptr<THostWorkerSlots>& workerSlots) {
    std::lock_guard lock(HostWorkersLock);
    if (!workerSlots)
        return true;
    for (const thHostEnum* w : workerSlots->Slots)
        if (w)
            return false;
    return true;
}

// The counter tells a waiter that something happened even if it was not asleep at that moment.
// What done() looks at must be changed before this call.
void TScanState::NotifyWaiters() {
    {
        std::lock_guard lock(signalLock_);
        ++generation_;
    }
    changed_.notify_all();
}

// Returns true once done() holds and false when the timeout passes first. done() is tested before
// the deadline, so even a zero timeout gets one look.
bool TScanState::Wait(const std::function<bool()>& done,
                      std::optional<std::chrono::milliseconds> timeout) {
    // A pause read from a hand-edited file may be longer than the clock holds.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min<std::chrono::milliseconds>(timeout.value_or(0ms), 876000h);
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(signalLock_);
            // Taken before done() is called: a notification arriving between that test and the
            // sleep changes the counter, and wait_for then returns at once instead of missing it.
            seen = generation_;
        }
        if (done())
            return true;
        // With a deadline only notifications and the deadline wake it: an
        // idle pause between passes must not tick.
        auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(PollInterval);
        // Without a timeout the wait wakes at least every 500 ms, which also catches conditions
        // changed without a notification.
        if (timeout) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero())
                return false;
            wait = left;
        }
        std::unique_lock lock(signalLock_);
        changed_.wait_for(lock, wait, [&] { return generation_ != seen; });
    }
}

// --- the window's scan ---

TNetScan::TNetScan() : self_(std::make_shared<TNetScan*>(this)) {}

// At most one browse worker exists per TNetScan: if there is one, it just receives the request.
// mayRestart is asked later, when a worker has ended with a request still open.
void TNetScan::Start(std::function<bool()> mayRestart) {
    state_->StopAll = false;
    mayRestart_ = std::move(mayRestart);
    if (worker_) {
        worker_->RequestScan();
        return;
    }
    auto* worker = new thNetView(state_);
    worker_ = worker;
    // Before Resume, so that the worker does not begin its pass with Stopped set.
    worker->RequestScan();
    // Runs on the GUI thread.
    worker->OnTerminate = [scan = std::weak_ptr<TNetScan*>(self_)](vcl::TThread* thread) {
        auto* ended = static_cast<thNetView*>(thread);
        // Comes before the test of the owner, so host workers are stopped even when the TNetScan
        // is already gone.
        ended->StopHostWorkers();
        // self_ dies with the TNetScan, so a failed lock means there is no object left to update.
        const std::shared_ptr<TNetScan*> alive = scan.lock();
        if (!alive)
            return;
        TNetScan* self = *alive;
        if (self->worker_ == ended)
            self->worker_ = nullptr;
        // The button was pressed while the worker was ending: a new one
        // takes the request.
        if (!ended->Stopped && !self->state_->StopAll && self->mayRestart_ && self->mayRestart_())
            self->Start(self->mayRestart_);
    };
    worker->Resume();
}

void TNetScan::Cancel() {
    if (worker_)
        worker_->CancelScan();
}

// Stops the pass and bars any further step. False means no worker was running, so there is nothing
// to wait for.
bool TNetScan::Abort() {
    if (!worker_)
        return false;
    worker_->CancelScan();
    state_->StopAll = true;
    // CancelScan has already notified, but before StopAll was set; waiters must be woken again to
    // see it.
    state_->NotifyWaiters();
    return true;
}

// Gives the worker up to two spells of 250 ms to end. If it is still running then, it is told to
// stop and left to finish alone, which works because it shares ownership of the scan state and
// frees itself.
void TNetScan::Finish() {
    for (int look = 0; look < 2 && worker_; ++look) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while (worker_ && std::chrono::steady_clock::now() < until) {
            // Runs the calls that workers have queued for this thread. Without it a worker waiting
            // for such a call could not end, and the OnTerminate that clears worker_ would not
            // run.
            if (!vcl::CheckSynchronize())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (worker_) {
        worker_->StopHostWorkers();
        worker_->Stop();
    }
}

// --- the browse worker ---

thNetView::thNetView(std::shared_ptr<TScanState> state) : Scan(std::move(state)) {
    FreeOnTerminate = true;
}

// Covers closing down and the end of the thread. A press that cancels the scan sets Stopped
// instead, which callers test separately.
bool thNetView::Aborted() const {
    return Scan->StopAll || Terminated();
}

void thNetView::showButton(bool down) {
    OnWindow([down](MainWindowPort* f) { f->ShowScanButton(down); });
}

// Clearing Stopped is the request itself: the pause in Execute waits for exactly that.
void thNetView::RequestScan() {
    Stopped = false;
    showButton(true);
    Scan->NotifyWaiters();
}

void thNetView::CancelScan() {
    Stopped = true;
    showButton(false);
    Scan->NotifyWaiters();
}

void thNetView::Stop() {
    Terminate();
    Scan->NotifyWaiters();
}

void thNetView::StopHostWorkers() {
    if (HostWorkersStopped)
        return;
    {
        std::lock_guard lock(Scan->HostWorkersLock);
        if (!Scan->HostWorkers)
            return;
        // A stopped worker ends by itself once its network call returns.
        for (thHostEnum*& worker : Scan->HostWorkers->Slots)
            if (worker) {
                // The pointer is alive while the lock is held: a worker clears its slot under this
                // same lock, at the latest in its destructor.
                worker->Terminate();
                // With its slot empty the worker counts as done and its completed() leaves the
                // gauge alone.
                worker = nullptr;
            }
    }
    Scan->NotifyWaiters();
}

// Each round runs one pass, waits for the host workers it left running, raises the button and then
// pauses if auto-refresh is on. It ends on an abort, when the window cannot be reached, or when
// nobody asks for another pass.
void thNetView::Execute() {
    bool passAskedByPause = false;
    for (;;) {
        HostWorkersStopped = false;
        if (!OnWindow([](MainWindowPort* f) { f->ShowScanGauge(true); }))
            return;
        ScanNetwork(*this);

        HostWorkersStopped = false;
        for (;;) {
            // HostWorkersStopped keeps this to once per pass.
            if (Stopped && !HostWorkersStopped) {
                StopHostWorkers();
                HostWorkersStopped = true;
            }
            std::shared_ptr<THostWorkerSlots> workerSlots;
            {
                std::lock_guard lock(Scan->HostWorkersLock);
                workerSlots = Scan->HostWorkers;
            }
            if (Scan->AllHostWorkersDone(workerSlots))
                break;
            Scan->Wait(
                [&] {
                    return (Stopped && !HostWorkersStopped) ||
                           Scan->AllHostWorkersDone(workerSlots);
                },
                PollInterval);
        }

        // Also sets Stopped, so that finding it clear during the pause below can only mean a new
        // request.
        CancelScan();
        {
            std::lock_guard lock(Scan->HostWorkersLock);
            Scan->HostWorkers.reset();
        }
        HostWorkersStopped = false;
        bool autoRefresh = false;
        long long steps = 0;
        if (!OnWindow([&](MainWindowPort* f) {
                f->ShowScanGauge(false);
                autoRefresh = Settings.AutoRefresh;
                // 120 steps of 500 ms make one minute per unit of TimeRefresh. A value of 5 gives
                // 600 steps, and with the extra one below the pause lasts 300.5 seconds; negative
                // values count as 0.
                steps = std::max<long long>(Settings.TimeRefresh, 0) * 120;
            }))
            return;

        passAskedByPause = false;
        if (autoRefresh) {
            // One wait for the whole pause; a press of the button ends it at once.
            const bool pressed =
                Scan->Wait([&] { return !Stopped || Aborted(); }, (steps + 1) * PollInterval);
            if (!pressed && !Aborted()) {
                RequestScan();
                // RequestScan clears Stopped just as a press does, so this flag is what tells the
                // two apart below.
                passAskedByPause = true;
            }
        }
        if (Aborted())
            break;
        bool again = false;
        // Read again because auto-refresh may have been switched off during the pause; the pass
        // the pause asked for is then dropped.
        if (!OnWindow([&](MainWindowPort*) { again = Settings.AutoRefresh; }))
            return;
        // Without auto-refresh only a press of the button meanwhile asks
        // for another pass.
        if (!again && (Stopped || passAskedByPause))
            break;
    }
    // Never leave the button down with no worker behind it.
    if (!Stopped)
        CancelScan();
}

// --- the host workers ---

thHostEnum::thHostEnum() {
    FreeOnTerminate = true;
    OnTerminate = [this](vcl::TThread*) { completed(); };
}

thHostEnum::~thHostEnum() {
    // Also when the window went first and the completion never ran.
    leaveSlot();
}

// Clears the slot only if it still holds this worker, so it does nothing after completed() or
// StopHostWorkers has emptied it.
void thHostEnum::leaveSlot() {
    if (!Scan)
        return;
    bool left = false;
    {
        std::lock_guard lock(Scan->HostWorkersLock);
        if (Slots && Slot >= 0 && Slot < int(Slots->Slots.size()) && Slots->Slots[Slot] == this) {
            Slots->Slots[Slot] = nullptr;
            left = true;
        }
    }
    if (left)
        Scan->NotifyWaiters();
}

// The regular end of a worker: it gives up its slot and moves the gauge by the empty slots in its
// provider's range.
void thHostEnum::completed() {
    FoundHosts.reset();
    if (!Scan)
        return;
    {
        std::lock_guard lock(Scan->HostWorkersLock);
        if (!Slots || Slot < 0 || Slot >= int(Slots->Slots.size()) || Slots->Slots[Slot] != this)
            return; // stopped: neither the slots nor the progress change
        // Cleared before counting, so that this worker is included.
        Slots->Slots[Slot] = nullptr;
        int finished = 0;
        // Workers are added one at a time, so the range may not be filled yet: with FirstSlot 5,
        // Total 3 and 6 slots so far, only slot 5 is looked at.
        const int end = std::min<int>(FirstSlot + Total, int(Slots->Slots.size()));
        for (int i = FirstSlot; i < end; ++i)
            if (!Slots->Slots[i])
                ++finished;
        if (MainWindowPort* f = Window())
            f->ShowScanProgress(HostScanProgress(finished, Total));
    }
    // After the lock is released, since the woken waiters take it themselves.
    Scan->NotifyWaiters();
}

// Lists the group's computers on this thread, then replaces the group's children in batches
// through the window. Once BeginGroupHosts has succeeded the panel is locked, so each way out
// inside the hand-overs calls EndGroupHosts.
void thHostEnum::Execute() {
    const TScanOnThread scanning(Scan.get());
    FoundHosts = EnumHosts(Group);
    if (Terminated())
        return;

    QStringList names;
    if (FoundHosts)
        for (const TNetRes& host : *FoundHosts) {
            const QString name = ComputerDisplayName(host.RemoteName);
            // Tested after the conversion, as it is the name without its backslashes that the tree
            // shows.
            if (IsShowableNetName(name))
                names << name;
        }

    bool adding = false;
    QString selected;
    OnWindow([&](MainWindowPort* f) {
        if (Terminated() || !f->BeginGroupHosts(GroupNode, selected))
            return;
        // If the listing failed, the old computers are already gone; the group stays empty and
        // only the lock is released.
        adding = FoundHosts && !Scan->StopAll;
        if (!adding)
            f->EndGroupHosts();
    });
    if (!adding)
        return;

    // 600 names go over as 0 to 256, 256 to 512 and 512 to 600. An empty list still makes one
    // round, which refreshes the marks and unlocks the panel.
    for (qsizetype from = 0;; from += HostsPerStep) {
        // Stays false if the window call does not run, which ends the loop.
        bool more = false;
        OnWindow([&](MainWindowPort* f) {
            const qsizetype to = std::min<qsizetype>(from + HostsPerStep, names.size());
            if (Terminated() ||
                !f->AddGroupHosts(GroupNode, names.mid(from, to - from), selected)) {
                f->EndGroupHosts();
                return;
            }
            if (to < names.size()) {
                more = true;
                return;
            }
            // After the last batch, so the hint stands below all the computers.
            if (FoundHosts->Cut)
                f->ShowListingCut(GroupNode);
            f->RefreshSeenMarks();
            f->EndGroupHosts();
        });
        if (!more)
            return;
    }
}
