// SPDX-License-Identifier: GPL-3.0-or-later
// The browse worker, which runs scan passes over the network, and the host
// workers, one per group, which hand a group's computers to the window's
// tree; the window's scan, which starts and stops them.
#pragma once

#include "core/MainWindowPort.h"
#include "network/UNet.h"
#include "transport/UTHread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class thHostEnum;

// The slots of the host workers started in one pass: a slot holds its
// worker while it runs and is empty (nullptr) once it ended or was stopped.
struct THostWorkerSlots {
    std::vector<thHostEnum*> Slots;
};

// What the window's scan shares with its browse worker and host workers.
// Each of them holds it, so it lives as long as the last of them: a worker
// left running at the end of the process still uses it.
class TScanState {
public:
    // Abort the whole scan.
    std::atomic<bool> StopAll{false};

    // The slots of the running pass, none between passes; guarded, with the
    // progress computed from them, by HostWorkersLock.
    std::shared_ptr<THostWorkerSlots> HostWorkers;
    std::mutex HostWorkersLock;

    // True when there are no slots or every slot is empty; takes the lock.
    bool AllHostWorkersDone(const std::shared_ptr<THostWorkerSlots>& workerSlots);

    // Wakes the waits of the scan: a host worker ended or was stopped, a
    // pass was asked for or cancelled.
    void NotifyWaiters();
    // Waits until done() holds, checked at every notification; without a
    // timeout also every 500 ms, with one at most that long and checked only
    // at notifications and at its end. Returns done().
    bool Wait(const std::function<bool()>& done,
              std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
    std::mutex signalLock_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
};

// The scan the calling thread works for while it walks the network; none
// elsewhere. An enumeration given in place of the platform's may end with it.
const TScanState* CurrentScan();
// Marks the calling thread as working for a scan while it lives.
class TScanOnThread {
public:
    explicit TScanOnThread(const TScanState* scan);
    ~TScanOnThread();
    TScanOnThread(const TScanOnThread&) = delete;
    TScanOnThread& operator=(const TScanOnThread&) = delete;

private:
    const TScanState* before_;
};

class thNetView;

// The window's scan: its state and its browse worker. Owned by the window
// and used on the GUI thread.
class TNetScan {
public:
    TNetScan();
    TNetScan(const TNetScan&) = delete;
    TNetScan& operator=(const TNetScan&) = delete;

    const std::shared_ptr<TScanState>& State() const { return state_; }
    // The browse worker, none while absent.
    thNetView* BrowseWorker() const { return worker_; }
    // The last pass found no network provider at all.
    bool NetUnavailable = false;

    // Asks for a pass: the running worker takes it, or a new one starts.
    // mayRestart: asked when a worker ended while a pass was still wanted;
    // true starts another.
    void Start(std::function<bool()> mayRestart);
    // The button released: the pass ends after the running group.
    void Cancel();
    // The first stage of a close: the pass is cancelled and the walk stops.
    // False when no worker runs.
    bool Abort();
    // The last stage: two looks a quarter of a second apart, serving the
    // worker's hand-overs meanwhile; a worker still there is left to end by
    // itself once its network call returns, touching nothing of the window.
    void Finish();

private:
    std::shared_ptr<TScanState> state_ = std::make_shared<TScanState>();
    thNetView* worker_ = nullptr;
    std::function<bool()> mayRestart_;
    // Lets a worker's end, which may come after the window is gone, see
    // whether this scan still exists.
    std::shared_ptr<TNetScan*> self_;
};

class thNetView : public TWindowWorker {
public:
    explicit thNetView(std::shared_ptr<TScanState> state);

    const std::shared_ptr<TScanState> Scan;

    // The pass is finished or was cancelled; mirrors the released scan button.
    std::atomic<bool> Stopped{true};
    // StopHostWorkers already ran during this pass.
    std::atomic<bool> HostWorkersStopped{false};

    void RequestScan();
    void CancelScan();
    void StopHostWorkers();
    // Asks the worker to end, waking its waits.
    void Stop();

    // A step on the window, on the GUI thread; false when the window is gone.
    bool Step(const std::function<void(MainWindowPort*)>& step) { return OnWindow(step); }
    // The scan is to end: StopAll, or the worker was asked to end.
    bool Aborted() const;

protected:
    void Execute() override;

private:
    void showButton(bool down);
};

class thHostEnum : public TWindowWorker {
public:
    thHostEnum();
    ~thHostEnum() override;

    std::shared_ptr<TScanState> Scan;
    TNetRes Group;
    TNetNode GroupNode = nullptr;
    // Its slot in Slots, and where the slots of its provider begin.
    std::shared_ptr<THostWorkerSlots> Slots;
    int Slot = -1;
    int FirstSlot = 0;
    int Total = 0;
    std::optional<TNetResList> FoundHosts;

protected:
    void Execute() override;

private:
    // Runs on the GUI thread when the worker ends.
    void completed();
    void leaveSlot();
};
