#include "network/UthNW.h"

#include "main_window/Hosts.h"
#include "main_window/UWispel.h"
#include "util/UUtils.h"

#include <QTreeWidget>
#include <condition_variable>

std::shared_ptr<THostWorkerSlots>& HostWorkers = *new std::shared_ptr<THostWorkerSlots>;
std::atomic<bool> StopAll{false};
bool NetUnavailable = false;

namespace {

using namespace std::chrono_literals;

constexpr auto PollInterval = 500ms;
// Computers added to the tree per hand-over to the GUI thread, so that a
// large group never holds the window up for long.
constexpr std::size_t HostsPerStep = 256;

// Never destroyed: workers left running at the end of the process still
// find them.
struct ScanSignal {
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t generation = 0;
};

ScanSignal& scanSignal() {
    static auto* s = new ScanSignal;
    return *s;
}

} // namespace

std::mutex& HostWorkersLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

bool AllHostWorkersDone(const std::shared_ptr<THostWorkerSlots>& workerSlots) {
    std::lock_guard lock(HostWorkersLock());
    if (!workerSlots)
        return true;
    for (const thHostEnum* w : workerSlots->Slots)
        if (w)
            return false;
    return true;
}

void NotifyScanWaiters() {
    ScanSignal& s = scanSignal();
    {
        std::lock_guard lock(s.lock);
        ++s.generation;
    }
    s.changed.notify_all();
}

bool WaitForScan(const std::function<bool()>& done,
                 std::optional<std::chrono::milliseconds> timeout) {
    ScanSignal& s = scanSignal();
    // A pause read from a hand-edited file may be longer than the clock holds.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min<std::chrono::milliseconds>(timeout.value_or(0ms), 876000h);
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(s.lock);
            seen = s.generation;
        }
        if (done())
            return true;
        // With a deadline only notifications and the deadline wake it: an
        // idle pause between passes must not tick.
        auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(PollInterval);
        if (timeout) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero())
                return false;
            wait = left;
        }
        std::unique_lock lock(s.lock);
        s.changed.wait_for(lock, wait, [&] { return s.generation != seen; });
    }
}

// --- the browse worker ---

thNetView::thNetView() {
    FreeOnTerminate = true;
}

bool thNetView::Aborted() const {
    return StopAll || Terminated();
}

void thNetView::showButton(bool down) {
    OnWindow([down](TfWispel* f) { f->SetScanButtonDown(down); });
}

void thNetView::RequestScan() {
    Stopped = false;
    showButton(true);
    NotifyScanWaiters();
}

void thNetView::CancelScan() {
    Stopped = true;
    showButton(false);
    NotifyScanWaiters();
}

void thNetView::Stop() {
    Terminate();
    NotifyScanWaiters();
}

void thNetView::StopHostWorkers() {
    if (HostWorkersStopped)
        return;
    {
        std::lock_guard lock(HostWorkersLock());
        if (!HostWorkers)
            return;
        // A stopped worker ends by itself once its network call returns.
        for (thHostEnum*& worker : HostWorkers->Slots)
            if (worker) {
                worker->Terminate();
                worker = nullptr;
            }
    }
    NotifyScanWaiters();
}

void thNetView::Execute() {
    bool passAskedByPause = false;
    for (;;) {
        HostWorkersStopped = false;
        if (!OnWindow([](TfWispel* f) { f->ShowScanGauge(true); }))
            return;
        ScanNetwork(*this);

        HostWorkersStopped = false;
        for (;;) {
            if (Stopped && !HostWorkersStopped) {
                StopHostWorkers();
                HostWorkersStopped = true;
            }
            std::shared_ptr<THostWorkerSlots> workerSlots;
            {
                std::lock_guard lock(HostWorkersLock());
                workerSlots = HostWorkers;
            }
            if (AllHostWorkersDone(workerSlots))
                break;
            WaitForScan(
                [&] { return (Stopped && !HostWorkersStopped) || AllHostWorkersDone(workerSlots); },
                PollInterval);
        }

        CancelScan();
        {
            std::lock_guard lock(HostWorkersLock());
            HostWorkers.reset();
        }
        HostWorkersStopped = false;
        bool autoRefresh = false;
        long long steps = 0;
        if (!OnWindow([&](TfWispel* f) {
                f->ShowScanGauge(false);
                autoRefresh = Settings.AutoRefresh;
                steps = std::max<long long>(Settings.TimeRefresh, 0) * 120;
            }))
            return;

        passAskedByPause = false;
        if (autoRefresh) {
            // One wait for the whole pause; a press of the button ends it at once.
            const bool pressed =
                WaitForScan([&] { return !Stopped || Aborted(); }, (steps + 1) * PollInterval);
            if (!pressed && !Aborted()) {
                RequestScan();
                passAskedByPause = true;
            }
        }
        if (Aborted())
            break;
        bool again = false;
        if (!OnWindow([&](TfWispel*) { again = Settings.AutoRefresh; }))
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

void thHostEnum::leaveSlot() {
    bool left = false;
    {
        std::lock_guard lock(HostWorkersLock());
        if (Slots && Slot >= 0 && Slot < int(Slots->Slots.size()) && Slots->Slots[Slot] == this) {
            Slots->Slots[Slot] = nullptr;
            left = true;
        }
    }
    if (left)
        NotifyScanWaiters();
}

void thHostEnum::completed() {
    FoundHosts.reset();
    {
        std::lock_guard lock(HostWorkersLock());
        if (!Slots || Slot < 0 || Slot >= int(Slots->Slots.size()) || Slots->Slots[Slot] != this)
            return; // stopped: neither the slots nor the progress change
        Slots->Slots[Slot] = nullptr;
        int finished = 0;
        const int end = std::min<int>(FirstSlot + Total, int(Slots->Slots.size()));
        for (int i = FirstSlot; i < end; ++i)
            if (!Slots->Slots[i])
                ++finished;
        if (fWispel)
            fWispel->ShowScanProgress(HostScanProgress(finished, Total));
    }
    NotifyScanWaiters();
}

void thHostEnum::Execute() {
    FoundHosts = EnumHosts(Group);
    if (Terminated())
        return;

    QStringList names;
    if (FoundHosts)
        for (const TNetRes& host : *FoundHosts) {
            const QString name = ComputerDisplayName(host.RemoteName);
            if (IsShowableNetName(name))
                names << name;
        }

    bool adding = false;
    QString selected;
    OnWindow([&](TfWispel* f) {
        if (Terminated() || !NodeInTree(Nodes, GroupNode))
            return;
        const QList<QTreeWidgetItem*> current = Nodes->selectedItems();
        selected = current.isEmpty() ? QString() : asciiUpper(current.first()->text(0));
        f->LockRedraw(f->NetworkPanel());
        qDeleteAll(GroupNode->takeChildren());
        adding = FoundHosts && !StopAll;
        if (!adding)
            f->UnlockRedraw(f->NetworkPanel());
    });
    if (!adding)
        return;

    for (qsizetype from = 0;; from += HostsPerStep) {
        bool more = false;
        OnWindow([&](TfWispel* f) {
            if (Terminated() || !NodeInTree(Nodes, GroupNode)) {
                f->UnlockRedraw(f->NetworkPanel());
                return;
            }
            const qsizetype to = std::min<qsizetype>(from + HostsPerStep, names.size());
            QList<QTreeWidgetItem*> added;
            QTreeWidgetItem* select = nullptr;
            const int image = NodeLevel(GroupNode) + 1 + 4;
            const QIcon icon = f->ilBolls.Icon(std::min(image, f->ilBolls.Count() - 1));
            for (qsizetype i = from; i < to; ++i) {
                HostName = names[i];
                CurNode = NewNetNode(HostName);
                SetNodeImageIndex(CurNode, image);
                SetNodeStateIndex(CurNode, image);
                CurNode->setIcon(0, icon);
                if (!selected.isEmpty() && asciiUpper(HostName) == selected)
                    select = CurNode;
                added << CurNode;
            }
            GroupNode->addChildren(added);
            if (select)
                Nodes->setCurrentItem(select);
            if (to < names.size()) {
                more = true;
                return;
            }
            f->RefreshSeenMarks();
            f->UnlockRedraw(f->NetworkPanel());
        });
        if (!more)
            return;
    }
}
