// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for binaries that drive real widgets: one QApplication for the
// whole run, on the offscreen platform unless a display is asked for.
#include <QApplication>
#include <gtest/gtest.h>

#include "support/loopback_only.h"
#include "util/Version.h"

int main(int argc, char** argv) {
    keepTestsOnLoopback();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    version::nameApplication(); // as the program does: notices take their caption from it
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
