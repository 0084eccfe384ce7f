// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/UNet.h"

#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "network/UthNW.h"
#include "winapi/ascii_qt.h"
#include "winapi/codepage_qt.h"
#include "winapi/mpr.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// An upper limit per call; how many entries really come back also depends on the space in the
// buffer.
constexpr DWORD EntriesPerCall = 1024;
constexpr DWORD BufferSize = 32768;
// A platform that keeps answering "nothing yet" is given up on.
constexpr int MaxEmptyCalls = 64;

// Copies a string out of the enumeration buffer without reading past its end: a text starting 10
// bytes before bufferEnd yields at most 10 bytes, even with no terminator.
QString ansiField(const char* text, const char* bufferEnd) {
    if (!text)
        return {};
    const std::size_t room = text < bufferEnd ? std::size_t(bufferEnd - text) : BufferSize;
    return codepage::fromAnsi(std::string_view(text, ::strnlen(text, room)));
}

// Allocated once and not freed, so a worker still running while the process tears down its statics
// finds a live mutex.
std::mutex& enumeratorLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Callers must hold enumeratorLock for as long as they use the reference.
TNetEnumerator& enumerator() {
    static auto* current = new TNetEnumerator;
    return *current;
}

// The common way into an enumeration for EnumNetResources and EnumHosts.
std::optional<TNetResList> enumerate(const TNetRes* parent, DWORD type, DWORD usage) {
    TNetEnumerator use;
    {
        std::lock_guard lock(enumeratorLock());
        // Copied under the lock and called outside it: an enumeration can block on the network for
        // long, and SetNetEnumerator must not wait for that.
        use = enumerator();
    }
    std::optional<TNetResList> list =
        use ? use(parent, type, usage) : WNetEnumerate(parent, type, usage);
    // The bound also holds for a replaced enumerator, which need not know it.
    if (list && list->size() > MaxNetEntries) {
        list->resize(MaxNetEntries);
        list->Cut = true;
    }
    return list;
}

} // namespace

// Opens an enumeration, collects records call by call and closes it. nullopt comes back when
// opening fails or no record arrived. An error after the first records ends the loop and keeps
// what was collected.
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
        // TNetRes holds an empty string for an absent field; it has to go back to the platform as
        // null.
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
        // Both are input and output of the call, which overwrites them, so they are set afresh
        // each time round.
        DWORD count = EntriesPerCall;
        DWORD size = BufferSize;
        // The normal end, ERROR_NO_MORE_ITEMS, leaves the loop here just like a real failure.
        if (WNetEnumResourceA(handle, &count, buffer, &size) != NO_ERROR)
            break;
        // Success without entries is tried again. The counter is not reset by a call that brings
        // records, so it limits the empty answers of the whole enumeration, and the 65th ends it.
        if (count == 0) {
            if (++emptyCalls > MaxEmptyCalls)
                break;
            continue;
        }
        // Keeps the loop inside the buffer whatever count is reported. A record takes 32 bytes in
        // a 32-bit build and 48 in a 64-bit one, so at most 1024 or 682 fit.
        const DWORD fits = DWORD(BufferSize / sizeof(NETRESOURCEA));
        count = std::min(count, fits);
        // Created with the first records, which is what makes an enumeration that opens but lists
        // nothing return nullopt.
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
        if (list->size() >= MaxNetEntries) {
            // Only more than the bound is a cut list.
            DWORD one = 1, size = BufferSize;
            // Any answer but the end of the list counts as more, an error included. The buffer can
            // be overwritten because the records were already copied into QStrings.
            list->Cut = WNetEnumResourceA(handle, &one, buffer, &size) != ERROR_NO_MORE_ITEMS;
            break;
        }
    }
    // Asked before the handle is closed, since the answer is looked up by that handle.
    if (list && mpr::enumerationCut(handle))
        list->Cut = true;
    WNetCloseEnum(handle);
    return list;
}

QString CutListingHint() {
    return QStringLiteral("Показаны не все: сеть перечислила больше, чем помещается в список "
                          "(не больше %1 записей) или в таблицу услышанных компьютеров.")
        .arg(MaxNetEntries);
}

// An enumeration already under way goes on with the copy it took; the change applies from the next
// one.
void SetNetEnumerator(TNetEnumerator e) {
    std::lock_guard lock(enumeratorLock());
    enumerator() = std::move(e);
}

std::optional<TNetResList> EnumNetResources(const TNetRes* parent) {
    return enumerate(parent, RESOURCETYPE_ANY, 0);
}

// The computers of a group are themselves containers, holding shares, hence this usage filter.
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

// "Microsoft Windows Network" matches three words and passes, while a name with "Network" alone
// has one and fails. Since only A to Z are folded, a capitalised "Сеть" does not count, yet "Сеть
// Microsoft Windows" still passes on its other two words.
bool IsWindowsNetworkProvider(const QString& name) {
    const QString folded = asciiLower(name);
    int words = 0;
    for (const char* word : {"microsoft", "network", "windows", "сеть"})
        if (folded.contains(QString::fromUtf8(word)))
            ++words;
    return words >= 2;
}

bool IsShowableNetName(const QString& name) {
    // The test for an empty name comes first, so that name[0] exists when it is read.
    if (name.isEmpty() || name.size() > MaxNetNameLength || name[0] == QLatin1Char(' '))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// "\\OFFICE-PC" becomes "Office-pc". Letters outside A to Z keep their case.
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

// With 1 of 3 finished, 85/3 is 28 remainder 1, below half, so the gauge shows 43. With 3 of 10,
// 255/10 is 25 with exactly a half left; 25 is odd and goes up to 26, giving 41. No groups at all
// counts as complete.
int HostScanProgress(int finished, int total) {
    if (total <= 0)
        return 100;
    // Widened first so that the product cannot overflow an int.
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
    TNetNode node;
};

// The nodes below the groups, sorted a few groups per hand-over so that a
// large tree never holds the window up for long.
constexpr int SortedPerStep = 2000;

// at is the position shared by the hand-overs: each sorts until its budget is used up and stores
// where the next one begins. False means a hand-over was refused and the pass should end.
bool sortBelowGroups(thNetView& w) {
    std::vector<TNetNode> groups;
    if (!w.Step([&](MainWindowPort* f) { groups = f->GroupNodes(); }))
        return false;
    for (std::size_t at = 0; at < groups.size();) {
        if (!w.Step([&](MainWindowPort* f) { at = f->SortBelowGroups(groups, at, SortedPerStep); }))
            return false;
    }
    return true;
}

} // namespace

// Goes through the network from the top: providers, then the groups of each, then one thHostEnum
// per group for its computers. Enumerations run on this thread, while changes to the tree are
// handed over with Step; a false from Step ends the pass.
void ScanNetwork(thNetView& w) {
    TScanState& scan = *w.Scan;
    // Makes the scan visible to CurrentScan on this thread until the function returns.
    const TScanOnThread scanning(&scan);
    {
        std::lock_guard lock(scan.HostWorkersLock);
        // Drops the previous pass's slots. Workers that still use them hold their own shared
        // pointer.
        scan.HostWorkers.reset();
    }
    if (w.Terminated())
        return;
    // StopAll is cleared where a scan is asked for (StartNetworkScan), on the
    // window's thread: clearing it here could undo the stop of a close that
    // came just before this pass began.
    if (!w.Step([](MainWindowPort* f) { f->ClearNetworkUnavailable(); }))
        return;

    const std::optional<TNetResList> providers = EnumNetResources(nullptr);
    if (!providers) {
        w.Step([](MainWindowPort* f) { f->ShowNetworkUnavailable(); });
        return;
    }
    if (w.Aborted())
        return;

    // The providers the tree shows: a Windows network by its name.
    std::vector<TNetRes> passing;
    // names and passing grow together, so the same index means the same provider in both.
    QStringList names;
    for (const TNetRes& provider : *providers) {
        const QString name = ProviderName(provider);
        if (!IsShowableNetName(name) || !IsWindowsNetworkProvider(name))
            continue;
        passing.push_back(provider);
        names << name;
    }
    std::vector<ProviderNode> passed;
    if (!w.Step([&](MainWindowPort* f) {
            const std::vector<TNetNode> nodes = f->MergeProviders(names);
            for (std::size_t i = 0; i < nodes.size() && i < passing.size(); ++i)
                passed.push_back({passing[i], nodes[i]});
        }))
        return;

    // Providers are handled in turn, and a return in this loop ends the whole pass: if one cannot
    // be listed or has no groups, those after it are not visited.
    for (const ProviderNode& pn : passed) {
        bool alive = false;
        // The result of Step is not needed: if the call did not run, alive is still false.
        w.Step([&](MainWindowPort* f) { alive = f->ExpandProvider(pn.node); });
        if (!alive)
            return;
        const std::optional<TNetResList> groups = EnumNetResources(&pn.provider);
        if (!groups || groups->empty() || w.Aborted())
            return;

        // The groups the tree shows, by a name it can show.
        std::vector<TNetRes> showable;
        QStringList groupNames;
        for (const TNetRes& group : *groups)
            if (IsShowableNetName(group.RemoteName)) {
                showable.push_back(group);
                groupNames << group.RemoteName;
            }
        bool fast = false;
        std::vector<std::pair<TNetRes, TNetNode>> shown;
        std::shared_ptr<THostWorkerSlots> workerSlots;
        int firstSlot = 0;
        if (!w.Step([&](MainWindowPort* f) {
                const std::optional<std::vector<TNetNode>> nodes =
                    f->MergeGroups(pn.node, groupNames);
                if (!nodes)
                    return;
                if (groups->Cut)
                    f->ShowListingCut(pn.node);
                // Read inside the hand-over and not on this thread, because the window owns the
                // settings.
                fast = Settings.FastRefresh;
                for (std::size_t i = 0; i < nodes->size() && i < showable.size(); ++i)
                    shown.emplace_back(showable[i], (*nodes)[i]);
            }))
            return;
        if (!sortBelowGroups(w))
            return;
        {
            // The slots of earlier providers stay: in fast mode their
            // workers may still run, and the pass waits for them too.
            std::lock_guard lock(scan.HostWorkersLock);
            if (!scan.HostWorkers)
                scan.HostWorkers = std::make_shared<THostWorkerSlots>();
            workerSlots = scan.HostWorkers;
            // Marks where this provider's slots begin. If an earlier provider used 5 and this one
            // has 3 groups, its workers get slots 5 to 7 and count their progress within that
            // range.
            firstSlot = int(workerSlots->Slots.size());
        }
        const int total = int(shown.size());
        for (const auto& shownGroup : shown) {
            // Named, not bound: lambdas below take them.
            const TNetRes& group = shownGroup.first;
            const TNetNode node = shownGroup.second;
            if (w.Aborted())
                return;
            bool started = w.Step([&](MainWindowPort*) {
                // The worker frees itself when it ends; the slot holds a plain pointer, which the
                // worker clears on leaving.
                auto* worker = new thHostEnum;
                worker->Scan = w.Scan;
                worker->Group = group;
                worker->GroupNode = node;
                worker->Slots = workerSlots;
                worker->FirstSlot = firstSlot;
                worker->Total = total;
                {
                    std::lock_guard lock(scan.HostWorkersLock);
                    // Entered before Resume: a worker that ran first could end without a slot to
                    // clear, and the entry made afterwards would keep the pass waiting.
                    worker->Slot = int(workerSlots->Slots.size());
                    workerSlots->Slots.push_back(worker);
                }
                worker->Resume();
            });
            if (!started)
                return;
            // In fast mode the workers of all groups run side by side; otherwise the next group
            // starts when this one's worker is done.
            if (fast)
                continue;
            scan.Wait(
                [&] { return w.Stopped || w.Aborted() || scan.AllHostWorkersDone(workerSlots); });
            // The wait ends for a stop as well as for a finished worker, so the reason has to be
            // tested again.
            if (w.Stopped || w.Aborted())
                return;
        }
    }
}
