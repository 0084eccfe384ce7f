#include "network/UNet.h"

#include "main_window/Hosts.h"
#include "main_window/UWispel.h"
#include "network/UthNW.h"
#include "util/UUtils.h"
#include "winapi/ascii_qt.h"
#include "winapi/codepage_qt.h"
#include "winapi/mpr.h"

#include <QTreeWidget>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr DWORD EntriesPerCall = 1024;
constexpr DWORD BufferSize = 32768;
// A platform that keeps answering "nothing yet" is given up on.
constexpr int MaxEmptyCalls = 64;

QString ansiField(const char* text, const char* bufferEnd) {
    if (!text)
        return {};
    const std::size_t room = text < bufferEnd ? std::size_t(bufferEnd - text) : BufferSize;
    return codepage::fromAnsi(std::string_view(text, ::strnlen(text, room)));
}

std::mutex& enumeratorLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

TNetEnumerator& enumerator() {
    static auto* current = new TNetEnumerator;
    return *current;
}

std::optional<TNetResList> enumerate(const TNetRes* parent, DWORD type, DWORD usage) {
    TNetEnumerator use;
    {
        std::lock_guard lock(enumeratorLock());
        use = enumerator();
    }
    std::optional<TNetResList> list =
        use ? use(parent, type, usage) : WNetEnumerate(parent, type, usage);
    if (list && list->size() > MaxNetEntries)
        list->resize(MaxNetEntries);
    return list;
}

} // namespace

std::optional<TNetResList> WNetEnumerate(const TNetRes* parent, DWORD type, DWORD usage) {
    // The parent's strings must live while the enumeration is open.
    std::string local, remote, comment, provider;
    NETRESOURCEA record{};
    NETRESOURCEA* recordPtr = nullptr;
    if (parent) {
        local = codepage::toAnsi(parent->LocalName);
        remote = codepage::toAnsi(parent->RemoteName);
        comment = codepage::toAnsi(parent->Comment);
        provider = codepage::toAnsi(parent->Provider);
        auto field = [](std::string& s) { return s.empty() ? nullptr : s.data(); };
        record = {parent->Scope, parent->Type,  parent->DisplayType, parent->Usage,
                  field(local),  field(remote), field(comment),      field(provider)};
        recordPtr = &record;
    }
    HANDLE handle = nullptr;
    if (WNetOpenEnumA(RESOURCE_GLOBALNET, type, usage, recordPtr, &handle) != NO_ERROR)
        return std::nullopt;

    std::optional<TNetResList> list;
    // On the heap for the enumeration only: a thread_local array would be
    // part of every thread of the process, Qt's included.
    static_assert(alignof(NETRESOURCEA) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    const auto storage = std::make_unique<char[]>(BufferSize);
    char* const buffer = storage.get();
    int emptyCalls = 0;
    for (;;) {
        DWORD count = EntriesPerCall;
        DWORD size = BufferSize;
        if (WNetEnumResourceA(handle, &count, buffer, &size) != NO_ERROR)
            break;
        if (count == 0) {
            if (++emptyCalls > MaxEmptyCalls)
                break;
            continue;
        }
        const DWORD fits = DWORD(BufferSize / sizeof(NETRESOURCEA));
        count = std::min(count, fits);
        if (!list)
            list.emplace();
        const auto* records = reinterpret_cast<const NETRESOURCEA*>(buffer);
        const char* end = buffer + BufferSize;
        for (DWORD i = 0; i < count && list->size() < MaxNetEntries; ++i) {
            const NETRESOURCEA& r = records[i];
            list->push_back({r.dwScope, r.dwType, r.dwDisplayType, r.dwUsage,
                             ansiField(r.lpLocalName, end), ansiField(r.lpRemoteName, end),
                             ansiField(r.lpComment, end), ansiField(r.lpProvider, end)});
        }
        if (list->size() >= MaxNetEntries)
            break;
    }
    WNetCloseEnum(handle);
    return list;
}

void SetNetEnumerator(TNetEnumerator e) {
    std::lock_guard lock(enumeratorLock());
    enumerator() = std::move(e);
}

std::optional<TNetResList> EnumNetResources(const TNetRes* parent) {
    return enumerate(parent, RESOURCETYPE_ANY, 0);
}

std::optional<TNetResList> EnumHosts(const TNetRes& group) {
    return enumerate(&group, RESOURCETYPE_DISK, RESOURCEUSAGE_CONTAINER);
}

QString ProviderName(const TNetRes& provider) {
    for (const QString* s :
         {&provider.Provider, &provider.RemoteName, &provider.LocalName, &provider.Comment})
        if (!s->isEmpty())
            return *s;
    return {};
}

bool IsWindowsNetworkProvider(const QString& name) {
    const QString folded = asciiLower(name);
    int words = 0;
    for (const char* word : {"microsoft", "network", "windows", "сеть"})
        if (folded.contains(QString::fromUtf8(word)))
            ++words;
    return words >= 2;
}

bool IsShowableNetName(const QString& name) {
    if (name.isEmpty() || name.size() > MaxNetNameLength || name[0] == QLatin1Char(' '))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

QString ComputerDisplayName(const QString& remoteName) {
    QString name = remoteName;
    if (name.startsWith(QLatin1String("\\\\")))
        name.remove(0, 2);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        name[i] = QChar(i == 0 ? ascii::upper(c) : ascii::lower(c));
    }
    return name;
}

int HostScanProgress(int finished, int total) {
    if (total <= 0)
        return 100;
    const long long numerator = (long long)(finished)*85;
    long long share = numerator / total;
    const long long twice = 2 * (numerator % total);
    if (twice > total || (twice == total && share % 2 == 1))
        ++share;
    return int(15 + share);
}

namespace {

// One provider that passed the name test and the node that shows it.
struct ProviderNode {
    TNetRes provider;
    QTreeWidgetItem* node;
};

QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text,
                         const TImageList& images) {
    QTreeWidgetItem* node = NewNetNode(text);
    if (parent)
        parent->addChild(node);
    else
        tree->addTopLevelItem(node);
    const int image = NodeLevel(node) + 4;
    SetNodeImageIndex(node, image);
    node->setIcon(0, images.Icon(std::min(image, images.Count() - 1)));
    return node;
}

// A confirmed node keeps its ancestors: a provider merged into a deeper
// node must not go with a stale root above it.
void confirm(QTreeWidgetItem* node) {
    for (QTreeWidgetItem* n = node; n; n = n->parent())
        if (NodeStateIndex(n) == StaleMark)
            SetNodeStateIndex(n, NodeImageIndex(n));
    SetNodeStateIndex(node, NodeImageIndex(node));
}

// Merges the passing providers into the roots; returns them with their nodes.
std::vector<ProviderNode> mergeProviders(TfWispel* f, const TNetResList& providers) {
    QTreeWidget* tree = f->tvNetWork;
    f->ShowScanProgress(3);
    MarkSiblings(tree->topLevelItem(0), StaleMark);
    std::vector<ProviderNode> passed;
    f->LockRedraw(f->pNet);
    for (const TNetRes& provider : providers) {
        const QString name = ProviderName(provider);
        if (!IsShowableNetName(name) || !IsWindowsNetworkProvider(name))
            continue;
        QTreeWidgetItem* node = FindNodeInTree(tree, name);
        if (!node)
            node = addNode(tree, nullptr, name, f->ilBolls);
        confirm(node);
        passed.push_back({provider, node});
    }
    DeleteMarkedSiblings(tree->topLevelItem(0));
    f->UnlockRedraw(f->pNet);
    f->ShowScanProgress(7);
    return passed;
}

// Merges a provider's groups under its node; returns the groups shown, each
// with its node.
std::vector<std::pair<TNetRes, QTreeWidgetItem*>> mergeGroups(TfWispel* f, QTreeWidgetItem* p,
                                                              const TNetResList& groups) {
    f->ShowScanProgress(10);
    f->LockRedraw(f->pNet);
    MarkSiblings(p->child(0), StaleMark);
    std::vector<std::pair<TNetRes, QTreeWidgetItem*>> shown;
    for (const TNetRes& group : groups) {
        if (!IsShowableNetName(group.RemoteName))
            continue;
        QTreeWidgetItem* node = FindChildNode(p, group.RemoteName);
        if (!node)
            node = addNode(f->tvNetWork, p, group.RemoteName, f->ilBolls);
        SetNodeStateIndex(node, NodeImageIndex(node));
        shown.emplace_back(group, node);
    }
    DeleteMarkedSiblings(p->child(0));
    f->UnlockRedraw(f->pNet);
    f->ShowScanProgress(15);
    f->ResortTree(); // the upper levels; ScanNetwork sorts the rest in steps
    if (!p->isExpanded())
        p->setExpanded(true);
    return shown;
}

// The nodes below the groups, sorted a few groups per hand-over so that a
// large tree never holds the window up for long.
constexpr int SortedPerStep = 2000;

bool sortBelowGroups(thNetView& w) {
    std::vector<QTreeWidgetItem*> groups;
    if (!w.Step([&](TfWispel* f) {
            for (int i = 0, n = f->tvNetWork->topLevelItemCount(); i < n; ++i) {
                QTreeWidgetItem* root = f->tvNetWork->topLevelItem(i);
                for (int j = 0, m = root->childCount(); j < m; ++j)
                    groups.push_back(root->child(j));
            }
        }))
        return false;
    std::function<int(QTreeWidgetItem*)> sortBelow = [&](QTreeWidgetItem* node) {
        int sorted = node->childCount();
        node->sortChildren(0, Qt::AscendingOrder);
        for (int i = 0, n = node->childCount(); i < n; ++i)
            if (node->child(i)->childCount() > 0)
                sorted += sortBelow(node->child(i));
        return sorted;
    };
    for (std::size_t at = 0; at < groups.size();) {
        if (!w.Step([&](TfWispel* f) {
                for (int budget = SortedPerStep; at < groups.size() && budget > 0; ++at)
                    if (NodeInTree(f->tvNetWork, groups[at]))
                        budget -= sortBelow(groups[at]) + 1;
            }))
            return false;
    }
    return true;
}

} // namespace

void ScanNetwork(thNetView& w) {
    {
        std::lock_guard lock(HostWorkersLock());
        HostWorkers.reset();
    }
    if (w.Terminated())
        return;
    // StopAll is cleared where a scan is asked for (StartNetworkScan), on the
    // window's thread: clearing it here could undo the stop of a close that
    // came just before this pass began.
    if (!w.Step([](TfWispel*) { NetUnavailable = false; }))
        return;

    const std::optional<TNetResList> providers = EnumNetResources(nullptr);
    if (!providers) {
        w.Step([](TfWispel* f) { f->ShowNetworkUnavailable(); });
        return;
    }
    if (w.Aborted())
        return;

    std::vector<ProviderNode> passed;
    if (!w.Step([&](TfWispel* f) { passed = mergeProviders(f, *providers); }))
        return;

    for (const ProviderNode& pn : passed) {
        bool alive = false;
        w.Step([&](TfWispel* f) {
            alive = NodeInTree(f->tvNetWork, pn.node);
            if (alive && pn.node->childCount() > 0)
                pn.node->setExpanded(true);
        });
        if (!alive)
            return;
        const std::optional<TNetResList> groups = EnumNetResources(&pn.provider);
        if (!groups || groups->empty() || w.Aborted())
            return;

        bool fast = false;
        std::vector<std::pair<TNetRes, QTreeWidgetItem*>> shown;
        std::shared_ptr<THostWorkerSlots> workerSlots;
        int firstSlot = 0;
        if (!w.Step([&](TfWispel* f) {
                if (!NodeInTree(f->tvNetWork, pn.node))
                    return;
                fast = Settings.FastRefresh;
                shown = mergeGroups(f, pn.node, *groups);
            }))
            return;
        if (!sortBelowGroups(w))
            return;
        {
            // The slots of earlier providers stay: in fast mode their
            // workers may still run, and the pass waits for them too.
            std::lock_guard lock(HostWorkersLock());
            if (!HostWorkers)
                HostWorkers = std::make_shared<THostWorkerSlots>();
            workerSlots = HostWorkers;
            firstSlot = int(workerSlots->Slots.size());
        }
        const int total = int(shown.size());
        for (const auto& shownGroup : shown) {
            // Named, not bound: lambdas below take them.
            const TNetRes& group = shownGroup.first;
            QTreeWidgetItem* node = shownGroup.second;
            if (w.Aborted())
                return;
            bool started = w.Step([&](TfWispel* f) {
                auto* worker = new thHostEnum;
                worker->Group = group;
                worker->Nodes = f->tvNetWork;
                worker->GroupNode = node;
                worker->Slots = workerSlots;
                worker->FirstSlot = firstSlot;
                worker->Total = total;
                {
                    std::lock_guard lock(HostWorkersLock());
                    worker->Slot = int(workerSlots->Slots.size());
                    workerSlots->Slots.push_back(worker);
                }
                worker->Resume();
            });
            if (!started)
                return;
            if (fast)
                continue;
            WaitForScan(
                [&] { return w.Stopped || w.Aborted() || AllHostWorkersDone(workerSlots); });
            if (w.Stopped || w.Aborted())
                return;
        }
    }
}
