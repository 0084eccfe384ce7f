// SPDX-License-Identifier: GPL-3.0-or-later
// The scan against a window that is no form at all: the workers hand it
// providers, groups and computers as names and ask only through its port.
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "gui/network_fixture.h"
#include "network/UthNW.h"
#include "vcl/Thread.h"

#include <QTest>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Runs a network scan from a fake network into a recording window and compares what arrives there.
// The fixture installs the window as the main window port, pass() runs the scan on the test's own
// thread and then waits for the group workers, and the tests read the recorded lists afterwards.
// Nodes travel as opaque handles that are really addresses inside the recording window. The global
// settings are changed for the pass and put back at the end.
const QString kWindows = QStringLiteral("Microsoft Windows Network");

// Records what the scan hands over; its nodes are names with children.
class RecordingWindow : public MainWindowPort {
public:
    struct Node {
        QString name;
        QStringList children;
    };
    std::deque<Node> nodes; // stable addresses: they are the handles
    QStringList providers;
    QMap<QString, QStringList> groups, hosts;
    QList<int> progress;
    int frozen = 0; // drawing frozen minus thawed
    bool providerGone = false;

    // Turns a handle back into its node. A handle is a pointer to const void, hence the
    // const_cast, and it must have come from add().
    Node* node(TNetNode handle) { return static_cast<Node*>(const_cast<void*>(handle)); }
    TNetNode add(const QString& name) {
        nodes.push_back({name, {}});
        return &nodes.back();
    }

    void SetHistoryStatus(int, DeliveryStatus, const QString&) override {}
    void UpdateClearButton() override {}
    void AddHistoryRow(const QString&, const QString&, HistoryDirection, int) override {}
    QString MemoText() const override { return {}; }
    void SetMemoText(const QString&) override {}
    void UpdateCharCounter() override {}
    void AddAnsweredHost(const QString&, RecipientLevel) override {}
    void SetSeenMark(const QString&) override {}
    void PresentIncoming(const QString&, const QString&) override {}
    QWidget* BoxOwner() override { return nullptr; }

    void ShowScanButton(bool) override {}
    void ShowScanGauge(bool) override {}
    void ShowScanProgress(int percent) override { progress << percent; }
    void ShowNetworkUnavailable() override {}
    void ClearNetworkUnavailable() override {}
    std::vector<TNetNode> MergeProviders(const QStringList& names) override {
        // Appended rather than replaced, so a name merged twice would show up twice in the
        // comparison.
        providers << names;
        std::vector<TNetNode> out;
        for (const QString& name : names)
            out.push_back(add(name));
        return out;
    }
    bool ExpandProvider(TNetNode) override { return !providerGone; }
    std::optional<std::vector<TNetNode>> MergeGroups(TNetNode provider,
                                                     const QStringList& names) override {
        // An empty optional tells the scan that the provider's node no longer exists, which
        // differs from an empty list of groups.
        if (providerGone)
            return std::nullopt;
        groups[node(provider)->name] << names;
        std::vector<TNetNode> out;
        for (const QString& name : names)
            out.push_back(add(name));
        return out;
    }
    std::vector<TNetNode> GroupNodes() override { return {}; }
    // Returns the position it was given and moves nothing, so the recorded order is the order the
    // scan handed over.
    std::size_t SortBelowGroups(const std::vector<TNetNode>&, std::size_t at, int) override {
        return at;
    }
    bool BeginGroupHosts(TNetNode group, QString& selected) override {
        // Empties just the node; the names in hosts keep adding up over repeated listings of one
        // group.
        node(group)->children.clear();
        selected.clear();
        // Paired with the decrement in EndGroupHosts, so a listing left open keeps the count above
        // zero.
        ++frozen;
        return true;
    }
    bool AddGroupHosts(TNetNode group, const QStringList& names, const QString&) override {
        node(group)->children << names;
        hosts[node(group)->name] << names;
        return true;
    }
    void EndGroupHosts() override { --frozen; }
    void ShowListingCut(TNetNode) override {}
    void RefreshSeenMarks() override {}
};

class ScanPort : public testing::Test {
protected:
    void SetUp() override {
        vcl::ResetMainWindowGone();
        // Copied before the next line changes the global, so TearDown restores what was there.
        saved_ = Settings;
        Settings.FastRefresh = true; // the pass does not wait for the groups
        setMainWindowPort(&window);
    }
    void TearDown() override {
        setMainWindowPort(nullptr);
        Settings = saved_;
    }

    // One pass, then until every group's worker ended.
    void pass() {
        thNetView worker(scan); // never started: its pass runs right here
        ScanNetwork(worker);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::shared_ptr<THostWorkerSlots> workerSlots;
                {
                    // The lock covers just the copying of the shared pointer. The copy then keeps
                    // the slots alive while they are asked outside the lock.
                    std::lock_guard lock(scan->HostWorkersLock);
                    workerSlots = scan->HostWorkers;
                }
                return scan->AllHostWorkersDone(workerSlots);
            },
            5000));
        QTest::qWait(20); // the last worker's end
    }

    // Declared first and so destroyed last, after the scan state and the window.
    FakeNetwork net;
    RecordingWindow window;
    std::shared_ptr<TScanState> scan = std::make_shared<TScanState>();
    TSettings saved_;
};

TEST_F(ScanPort, TheWindowGetsTheShowableNamesAndEachGroupsComputers) {
    net.setProviders({kWindows, "Other Provider"});
    // The leading blank keeps this group from the window: G1 and G2 arrive, " HIDDEN" does not.
    net.setChildren(kWindows, {"G1", " HIDDEN", "G2"});
    // The name with a control character is dropped, and the others change case: pc1 and PC2 arrive
    // as Pc1 and Pc2.
    net.setChildren("G1", {"pc1", "PC2", "bad\x01name"});
    net.setChildren("G2", {});
    pass();
    EXPECT_EQ(window.providers, QStringList{kWindows});
    EXPECT_EQ(window.groups.value(kWindows), (QStringList{"G1", "G2"}));
    EXPECT_EQ(window.hosts.value("G1"), (QStringList{"Pc1", "Pc2"}));
    EXPECT_TRUE(window.hosts.value("G2").isEmpty());
    EXPECT_EQ(window.frozen, 0) << "every freeze of the drawing is thawed";
    ASSERT_FALSE(window.progress.isEmpty());
    EXPECT_EQ(window.progress.last(), 100);
}

TEST_F(ScanPort, AProviderNodeGoneStopsThePassBeforeItsGroups) {
    net.setProviders({kWindows});
    net.setChildren(kWindows, {"G1"});
    net.setChildren("G1", {"PC1"});
    // MergeProviders ignores this flag, so the provider's name is still recorded; ExpandProvider
    // then returns false and the pass ends.
    window.providerGone = true;
    pass();
    EXPECT_EQ(window.providers, QStringList{kWindows});
    EXPECT_TRUE(window.groups.isEmpty());
    // Zero listings show that the network was not even asked for the groups, beyond none being
    // shown.
    EXPECT_EQ(net.listed(kWindows), 0);
    EXPECT_TRUE(window.hosts.isEmpty());
}

} // namespace
