// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for the start-up benchmark: an empty Qt window, built with the
// program's flags and reporting its first frame the same way.
//   WISPEL_REPORT_FIRST_FRAME=1 build/bench/bare_window [width height]
#include "app/FirstFrame.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(argc > 2 ? std::atoi(argv[1]) : 500, argc > 2 ? std::atoi(argv[2]) : 400);
    reportFirstFrame(&window);
    window.show();
    return app.exec();
}
