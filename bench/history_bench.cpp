// Grows the main window's history to 10,000 wrapped incoming rows and
// scrolls through it, printing the time per added row (early and late, to
// show it does not grow with the count), per painted screen, and the peak
// memory.
#include "main_window/UWispel.h"
#include "vcl/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vcl::TApplication application;
    QTemporaryDir dir;
    TfWispel form(dir.path());
    application.ShowMainForm();
    form.SetWindowBounds(QRect(0, 0, 720, 520));
    Settings.Sound = false;
    app.processEvents();
    THistoryGrid& grid = *form.sgHistory;

    constexpr int Rows = 10000;
    constexpr int Sample = 1000;
    double firstMs = 0, lastMs = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < Rows; ++i) {
        QElapsedTimer t;
        t.start();
        form.AddHistoryRow(QStringLiteral("PC%1").arg(i % 50), messageText(i),
                           HistoryDirection::Incoming, -1);
        const double ms = t.nsecsElapsed() / 1e6;
        if (i < Sample)
            firstMs += ms;
        else if (i >= Rows - Sample)
            lastMs += ms;
        if (i % 100 == 0)
            app.processEvents(); // the user sees the grid repainted now and then
    }
    const double addAllMs = total.nsecsElapsed() / 1e6;

    // One add with the repaint the user would see, at 10,000 rows.
    QElapsedTimer t;
    t.start();
    form.AddHistoryRow("PC1", messageText(3), HistoryDirection::Incoming, -1);
    grid.viewport()->repaint();
    const double addPaintMs = t.nsecsElapsed() / 1e6;

    QScrollBar* bar = grid.verticalScrollBar();
    bar->setValue(0);
    app.processEvents();
    int screens = 0;
    double paintMs = 0, worstMs = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + grid.viewport()->height());
        QElapsedTimer p;
        p.start();
        grid.viewport()->repaint();
        const double ms = p.nsecsElapsed() / 1e6;
        paintMs += ms;
        worstMs = std::max(worstMs, ms);
        ++screens;
        app.processEvents(); // heights corrected while drawing are applied
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows added:                %d in %.1f ms\n", Rows, addAllMs);
    std::printf("add row, rows 1-%d:      %.4f ms each\n", Sample, firstMs / Sample);
    std::printf("add row, rows %d-%d: %.4f ms each\n", Rows - Sample + 1, Rows, lastMs / Sample);
    std::printf("add row + repaint at %d: %.3f ms\n", Rows, addPaintMs);
    std::printf("screens painted:           %d, %.3f ms each, worst %.3f ms\n", screens,
                screens ? paintMs / screens : 0.0, worstMs);
    std::printf("peak memory:               %ld KiB\n", usage.ru_maxrss);
    return 0;
}
