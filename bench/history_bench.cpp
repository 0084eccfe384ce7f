// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's history. First grown to 100,000 wrapped incoming rows and
// scrolled through: the time per added row early and late (it must not grow
// with the count), the memory a row costs, per painted screen, and what
// clearing gives back. Then with 500
// hosts in the address book: the host look-ups each painted row costs, and
// the paint against the same grid looking its hosts up by a scan of the list
// (as every paint did before the look-ups went through an index).
#include "bench_table.h"
#include "window_bench.h"

#include "main_window/UWispel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

QString messageText(int i) {
    QString text;
    for (int w = 0; w < 12 + i % 40; ++w)
        text += QStringLiteral("слово%1 ").arg((i * 7 + w) % 1000);
    if (i % 5 == 0)
        text += QStringLiteral("\r\nновая строка");
    return text;
}

// The process's resident memory now, in KiB.
long rssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Scroll {
    int screens = 0;
    double totalMs = 0, worstMs = 0;
    double perScreen() const { return screens ? totalMs / screens : 0.0; }
};

// Paints the grid screen by screen from the top to the bottom.
Scroll scrollThrough(QApplication& app, THistoryGrid& grid) {
    QScrollBar* bar = grid.verticalScrollBar();
    bar->setValue(0);
    app.processEvents();
    Scroll s;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + grid.viewport()->height());
        QElapsedTimer p;
        p.start();
        grid.viewport()->repaint();
        const double ms = p.nsecsElapsed() / 1e6;
        s.totalMs += ms;
        s.worstMs = std::max(s.worstMs, ms);
        ++s.screens;
        app.processEvents(); // heights corrected while drawing are applied
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    bench::WindowBench bench(argc, argv);
    QApplication& app = bench.app;
    vcl::TApplication& application = bench.application;
    const QTemporaryDir& dir = bench.dir;
    TfWispel form(dir.path());
    application.ShowMainForm();
    form.SetWindowBounds(QRect(0, 0, 720, 520));
    Settings.Sound = false;
    app.processEvents();
    THistoryGrid& grid = *form.findChild<THistoryGrid*>("sgHistory");

    constexpr int Rows = 100000;
    constexpr int Sample = 1000;
    const long rssBefore = rssKiB();
    double firstMs = 0, lastMs = 0;
    QElapsedTimer total;
    total.start();
    // Timed with the events that follow the rows (the grid repainted and
    // laid out now and then), so work put off until then is counted too.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Rows; ++i) {
        form.AddHistoryRow(QStringLiteral("PC%1").arg(i % 50), messageText(i),
                           HistoryDirection::Incoming, -1);
        if (i % 100 == 99) {
            app.processEvents(); // the user sees the grid repainted now and then
            const double ms = t.nsecsElapsed() / 1e6;
            if (i < Sample)
                firstMs += ms;
            else if (i >= Rows - Sample)
                lastMs += ms;
            t.restart();
        }
    }
    // The rows of a burst drawn and the last one shown, as the user sees
    // them a moment after the burst.
    auto settle = [&] {
        QElapsedTimer waited;
        waited.start();
        while (!grid.updatesEnabled() && waited.elapsed() < 2000)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        app.processEvents();
    };
    settle();
    const double addAllMs = total.nsecsElapsed() / 1e6;
    app.processEvents();
    const long rssFilled = rssKiB();
    const double bytesPerRow = double(rssFilled - rssBefore) * 1024.0 / Rows;

    // One add with the repaint the user would see, at 100,000 rows.
    t.restart();
    form.AddHistoryRow("PC1", messageText(3), HistoryDirection::Incoming, -1);
    grid.viewport()->repaint();
    const double addPaintMs = t.nsecsElapsed() / 1e6;
    settle();

    const Scroll plain = scrollThrough(app, grid);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows added:                %d in %.1f ms\n", Rows, addAllMs);
    std::printf("add row, rows 1-%d:      %.4f ms each\n", Sample, firstMs / Sample);
    std::printf("add row, rows %d-%d: %.4f ms each\n", Rows - Sample + 1, Rows, lastMs / Sample);
    std::printf("add row + repaint at %d: %.3f ms\n", Rows, addPaintMs);
    std::printf("screens painted:           %d, %.3f ms each, worst %.3f ms\n", plain.screens,
                plain.perScreen(), plain.worstMs);
    std::printf("peak memory:               %ld KiB\n", usage.ru_maxrss);
    std::printf("memory per row:            %.0f bytes (RSS %ld KiB before, %ld KiB at %d rows)\n",
                bytesPerRow, rssBefore, rssFilled, Rows);

    // Cleared, the rows' memory goes back to the system.
    form.ClearHistory();
    app.processEvents();
    const long rssCleared = rssKiB();
    std::printf("cleared:                   RSS %ld KiB\n", rssCleared);

    // --- 500 hosts: the rows' peers are among them (in other letter case,
    // most with a colour, some with an alias), a fifth are not.
    constexpr int Hosts = 500;
    for (int h = 0; h < Hosts; ++h)
        form.AddHost(QStringLiteral("Pc%1").arg(h),
                     QStringLiteral("10.0.%1.%2").arg(h / 200).arg(h % 200), true,
                     TColor(0x000080 + h), 2,
                     h % 7 == 0 ? QStringLiteral("Псевдоним %1").arg(h) : QString());
    for (int i = 0; i < 2000; ++i)
        form.AddHistoryRow(i % 5 == 4 ? QStringLiteral("GUEST%1").arg(i % 97)
                                      : QStringLiteral("PC%1").arg((i * 37) % Hosts),
                           messageText(i), HistoryDirection::Incoming, -1);
    app.processEvents();

    // Painted rows are counted by their status glyph, one per row.
    long painted = 0, lookUps = 0;
    const auto drawImage = grid.DrawImage;
    grid.DrawImage = [&](QPainter& p, int x, int y, int index) {
        ++painted;
        drawImage(p, x, y, index);
    };
    const auto lookUpName = grid.LookUpName;
    grid.LookUpName = [&](const QString& peer) {
        ++lookUps;
        return lookUpName(peer);
    };
    grid.Refresh();
    scrollThrough(app, grid); // heights settled at the new rows and hosts
    painted = lookUps = 0;
    const std::uint64_t buildsBefore = form.HostLookups().builds();
    const Scroll indexed = scrollThrough(app, grid);
    const long paintedRows = painted, indexedLookUps = lookUps;
    // Each build of the index upper-cases every host's name once.
    const double upperCased =
        paintedRows ? double(form.HostLookups().builds() - buildsBefore) * Hosts / paintedRows
                    : 0.0;

    // The same look-up, by a scan that upper-cases every host up to the one
    // found; hosts examined per look-up are counted by where the scan stops.
    long scanned = 0;
    grid.LookUpName = [&](const QString& peer) {
        ++lookUps;
        THistoryGrid::NameLook look{peer, std::nullopt};
        const int host = FindHost(form.HostList, peer);
        scanned += host >= 0 ? host + 1 : form.HostList.size();
        if (host >= 0) {
            look.color = colorFromValue(form.HostList[host].Color);
            if (!Settings.NoAlias && !form.HostList[host].Alias.isEmpty())
                look.name = form.HostList[host].Alias;
        }
        return look;
    };
    painted = lookUps = 0;
    const Scroll byScan = scrollThrough(app, grid);
    const long scanRows = painted, scanLookUps = lookUps;
    grid.LookUpName = lookUpName;

    // One look-up alone, over the peers of all rows.
    QStringList peers;
    for (int r = 0; r < form.HistoryCount(); ++r)
        peers << grid.History()->index(r, 0).data(HistoryModel::PeerRole).toString();
    long sink = 0;
    QElapsedTimer li;
    li.start();
    for (const QString& peer : peers)
        sink += form.FindHost(peer);
    const double indexUs = li.nsecsElapsed() / 1e3 / peers.size();
    li.restart();
    for (const QString& peer : peers)
        sink += FindHost(form.HostList, peer);
    const double scanUs = li.nsecsElapsed() / 1e3 / peers.size();

    const double perRow = paintedRows ? double(indexedLookUps) / paintedRows : 0.0;
    const double scanPerRow = scanRows ? double(scanLookUps) / scanRows : 0.0;
    std::printf("500 hosts, rows painted:   %ld in %d screens\n", paintedRows, indexed.screens);
    const double scanUpperCased = scanRows ? double(scanned) / scanRows : 0.0;
    std::printf("500 hosts, look-ups:       %.2f per painted row, %.2f host names upper-cased "
                "per painted row (by a scan: %.2f look-ups, %.1f names)\n",
                perRow, upperCased, scanPerRow, scanUpperCased);
    std::printf("500 hosts, screen painted: %.3f ms each, worst %.3f ms (by a scan: %.3f ms, "
                "worst %.3f ms)\n",
                indexed.perScreen(), indexed.worstMs, byScan.perScreen(), byScan.worstMs);
    std::printf("500 hosts, one look-up:    %.3f us (by a scan: %.3f us)%s\n", indexUs, scanUs,
                sink == 42 ? " " : "");

    using bench::format;
    bench::row("history: add a row at 100,000 rows", format("%.4f ms", lastMs / Sample),
               format("%.4f ms at rows 1-%d", firstMs / Sample, Sample),
               "at most 1.2 times the early", lastMs <= 1.2 * firstMs);
    bench::row("history: memory per row at 100,000 rows", format("%.0f bytes", bytesPerRow),
               format("RSS %ld KiB before the rows", rssBefore), "at most 0.5 KiB",
               bytesPerRow <= 512);
    bench::row("history: cleared at 100,000 rows", format("RSS %ld KiB", rssCleared),
               format("%ld KiB before the rows, %ld KiB with them", rssBefore, rssFilled),
               "back to before (5 % and 2 MiB)", rssCleared <= 1.05 * rssBefore + 2048);
    bench::row("history: a screen painted at 100,000 rows",
               format("%.2f ms, worst %.2f ms", plain.perScreen(), plain.worstMs), "",
               "within a frame, 16 ms", plain.perScreen() <= 16);
    bench::row("history, 500 hosts: host look-ups per painted row",
               format("%.2f, %.2f host names upper-cased (%ld rows painted)", perRow, upperCased,
                      paintedRows),
               format("by a scan: %.2f, %.0f names upper-cased", scanPerRow, scanUpperCased),
               "one, no name upper-cased again",
               paintedRows > 0 && perRow <= 1.0 && upperCased == 0);
    bench::row("history, 500 hosts: a screen painted",
               format("%.2f ms, worst %.2f ms", indexed.perScreen(), indexed.worstMs),
               format("by a scan: %.2f ms, worst %.2f ms", byScan.perScreen(), byScan.worstMs),
               "at most the scan's (5 % for noise)",
               indexed.perScreen() <= 1.05 * byScan.perScreen());
    bench::row("history, 500 hosts: one host look-up", format("%.3f us", indexUs),
               format("by a scan: %.3f us", scanUs), "below the scan", indexUs < scanUs);
    return 0;
}
