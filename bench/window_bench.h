// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks of the main window start with: a Qt application on the
// offscreen platform (unless QT_QPA_PLATFORM names another), the class
// library's application object, and an empty folder for the program's files.
#pragma once

#include "vcl/Forms.h"

#include <QApplication>
#include <QTemporaryDir>

namespace bench {

struct OffscreenUnlessSet {
    OffscreenUnlessSet() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

struct WindowBench : private OffscreenUnlessSet {
    WindowBench(int& argc, char** argv) : app(argc, argv) {}
    QApplication app;
    vcl::TApplication application;
    QTemporaryDir dir;
};

} // namespace bench
