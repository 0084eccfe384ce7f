// SPDX-License-Identifier: GPL-3.0-or-later
// Scans a made-up network of 50 groups of 200 computers into the main
// window's tree, in normal and fast mode, first into an empty tree and then
// merged over the full one, printing the time of each pass and the longest
// stall of the GUI thread it caused (a 1 ms timer's longest gap; the goal
// is none over 16 ms). Then saves and loads that tree of 10,051 nodes as
// Wispel.nwk (goal: each under 100 ms).
#include "bench_table.h"
#include "main_window/UWispel.h"
#include "network/UNet.h"
#include "network/UthNW.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <cstdio>

namespace {

// With the single provider entry on top, network() describes 1 + 50 + 50 * 200 = 10,051 entries.
constexpr int Groups = 50;
constexpr int Computers = 200;

// Answers one level per call, told apart by what the parent carries: no parent gives the provider,
// a parent with Provider set gives the groups, and one with Provider empty gives that group's
// computers. It uses only its arguments and constants, so repeated scans get the same names.
std::optional<TNetResList> network(const TNetRes* parent, DWORD, DWORD) {
    TNetResList out;
    if (!parent) {
        out.push_back({});
        // Only this entry fills Provider; the next call recognises the top level by it, so groups
        // must leave it empty.
        out.back().Provider = QStringLiteral("Microsoft Windows Network");
    } else if (!parent->Provider.isEmpty()) {
        for (int g = 0; g < Groups; ++g) {
            out.push_back({});
            out.back().RemoteName = QStringLiteral("GROUP%1").arg(g, 2, 10, QLatin1Char('0'));
        }
    } else {
        for (int c = 0; c < Computers; ++c) {
            out.push_back({});
            // The group's name goes into the computer's, which keeps names distinct across groups:
            // computer 12 of GROUP07 becomes \\GROUP07-PC012.
            out.back().RemoteName = QStringLiteral("\\\\%1-PC%2")
                                        .arg(parent->RemoteName)
                                        .arg(c, 3, 10, QLatin1Char('0'));
        }
    }
    return out;
}

struct Stall {
    qint64 maxGapNs = 0;
    int over16 = 0;
};

// One pass, the GUI thread's gaps measured while it runs.
Stall pass(TfWispel& form, QApplication& app, double& ms) {
    // Declared before the timer, as are clock and last: the timer's lambda holds references to
    // them, and locals are destroyed in reverse order.
    Stall stall;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        stall.maxGapNs = std::max(stall.maxGapNs, now - last);
        // The comparison adds 0 or 1; a gap of exactly 16 ms is not counted.
        stall.over16 += now - last > 16'000'000;
        last = now;
    });
    // Started before the scan, so time StartNetworkScan() itself spends on this thread delays the
    // first tick and shows as a gap.
    beat.start(1);
    form.StartNetworkScan();
    while (form.Scan.BrowseWorker())
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    ms = clock.nsecsElapsed() / 1e6;
    return stall;
}

} // namespace

int main(int argc, char** argv) {
    bench::WindowBench bench(argc, argv);
    QApplication& app = bench.app;
    vcl::TApplication& application = bench.application;
    const QTemporaryDir& dir = bench.dir;
    {
        // The enclosing block closes both files, flushing them to disk before the form is
        // constructed on the same folder.
        QFile ini(dir.filePath("Wispel.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n");
        QFile hosts(dir.filePath("wispel.hst"));
        hosts.open(QIODevice::WriteOnly);
        for (int i = 0; i < 20; ++i)
            hosts.write(QStringLiteral("GROUP%1-PC%2;;1;0;2;;\r\n").arg(i).arg(i).toLatin1());
    }
    TfWispel form(dir.path());
    QTreeWidget* tree = form.findChild<QTreeWidget*>("tvNetWork");
    application.ShowMainForm();
    form.SetWindowBounds(QRect(0, 0, 720, 620));
    app.processEvents();
    SetNetEnumerator(network);

    std::printf("scan of %d groups x %d computers   time      longest GUI stall  stalls > 16 ms\n",
                Groups, Computers);
    for (bool fast : {false, true}) {
        Settings.FastRefresh = fast;
        tree->clear();
        // Users keep groups open: a merge then relays out the rows in view.
        enum class Open { Keep, None, All, One };
        // The order matters: the first case fills the tree cleared above, and the later ones merge
        // over what the previous pass left.
        const struct {
            const char* what;
            Open open;
        } cases[] = {{"into an empty tree", Open::Keep},
                     {"merged over the full one", Open::None},
                     {"merged, every group open", Open::All},
                     {"merged, one group open", Open::One}};
        for (const auto& [what, open] : cases) {
            // An empty tree has no root, so n is 0 and nothing is expanded. Open::One picks the
            // middle child, index 25 of 50; Open::None collapses them all.
            if (QTreeWidgetItem* root = tree->topLevelItem(0); open != Open::Keep)
                for (int i = 0, n = root ? root->childCount() : 0; i < n; ++i)
                    root->child(i)->setExpanded(open == Open::All ||
                                                (open == Open::One && i == n / 2));
            // Events queued by the expanding are handled here, outside the measured pass.
            app.processEvents();
            double ms = 0;
            const Stall s = pass(form, app, ms);
            std::printf("  %-6s %-28s %7.0f ms %10.1f ms %10d\n", fast ? "fast" : "normal", what,
                        ms, s.maxGapNs / 1e6, s.over16);
            bench::row(
                bench::format("window during a scan of %dx%d computers, %s, %s", Groups, Computers,
                              fast ? "fast" : "normal", what),
                bench::format("longest stall %.1f ms, %d over 16 ms", s.maxGapNs / 1e6, s.over16),
                bench::format("the pass took %.0f ms", ms), "no stall over 16 ms", s.over16 == 0);
        }
    }

    // Counted before saving, to compare with the count after loading; the iterator also visits
    // items inside collapsed groups.
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++nodes;
    QElapsedTimer t;
    t.start();
    form.SaveNetworkTree();
    const double saveMs = t.nsecsElapsed() / 1e6;
    t.restart();
    form.LoadNetworkTree();
    const double loadMs = t.nsecsElapsed() / 1e6;
    int loaded = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++loaded;
    std::printf("Wispel.nwk of %d nodes: saved in %.1f ms, loaded (%d nodes) in %.1f ms\n", nodes,
                saveMs, loaded, loadMs);
    // A quick load that loses or doubles nodes fails too, though only the count is compared, not
    // the names.
    bench::row(bench::format("Wispel.nwk of %d nodes, saved / loaded", nodes),
               bench::format("%.0f ms / %.0f ms", saveMs, loadMs),
               bench::format("%d nodes loaded", loaded), "each under 100 ms",
               saveMs < 100 && loadMs < 100 && loaded == nodes);
    // A missed goal shows in the printed rows, not in this exit code.
    return 0;
}
