// The browse worker, which runs scan passes over the network, and the host
// workers, one per group, which list a group's computers into the tree.
#pragma once

#include "network/UNet.h"
#include "transport/UTHread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class thHostEnum;

// The slots of the host workers started in one pass: a slot holds its
// worker while it runs and is empty (nullptr) once it ended or was stopped.
struct THostWorkerSlots {
    std::vector<thHostEnum*> Slots;
};

// The slots of the running pass, none between passes; guarded, with the
// progress computed from them, by HostWorkersLock. Never destroyed, as the
// lock: a scan worker left running at the end of the process still uses it.
extern std::shared_ptr<THostWorkerSlots>& HostWorkers;
std::mutex& HostWorkersLock();

// Abort the whole scan.
extern std::atomic<bool> StopAll;
// The last pass found no network provider at all (GUI thread).
extern bool NetUnavailable;

// True when there are no slots or every slot is empty; takes the lock.
bool AllHostWorkersDone(const std::shared_ptr<THostWorkerSlots>& workerSlots);

// Wakes the waits of the scan: a host worker ended or was stopped, a pass
// was asked for or cancelled.
void NotifyScanWaiters();
// Waits until done() holds, checked at every notification; without a
// timeout also every 500 ms, with one at most that long and checked only at
// notifications and at its end. Returns done().
bool WaitForScan(const std::function<bool()>& done,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

class thNetView : public TWindowWorker {
public:
    thNetView();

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
    bool Step(const std::function<void(TfWispel*)>& step) { return OnWindow(step); }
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

    TNetRes Group;
    QTreeWidget* Nodes = nullptr;
    QTreeWidgetItem* GroupNode = nullptr;
    // Its slot in Slots, and where the slots of its provider begin.
    std::shared_ptr<THostWorkerSlots> Slots;
    int Slot = -1;
    int FirstSlot = 0;
    int Total = 0;
    std::optional<TNetResList> FoundHosts;
    QString HostName;
    QTreeWidgetItem* CurNode = nullptr;

protected:
    void Execute() override;

private:
    // Runs on the GUI thread when the worker ends.
    void completed();
    void leaveSlot();
};
