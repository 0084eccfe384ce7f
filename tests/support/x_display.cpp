// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/x_display.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace testsupport {

// Tries up to 40 display numbers in turn, skipping those with a lock file, and returns the first
// whose server runs with its socket present.
QString startOwnDisplay(QProcess& xvfb, int first) {
    for (int n = first, tries = 0; tries < 40; ++n, ++tries) {
        if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
            continue;
        xvfb.start("Xvfb",
                   {QString(":%1").arg(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted(5000))
            return {};
        const QString socket = QString("/tmp/.X11-unix/X%1").arg(n);
        QElapsedTimer t;
        t.start();
        // qWait runs the event loop, through which state() learns of an early exit.
        while (t.elapsed() < 15000 && xvfb.state() == QProcess::Running && !QFile::exists(socket))
            QTest::qWait(50);
        if (xvfb.state() == QProcess::Running && QFile::exists(socket))
            return QString(":%1").arg(n);
        // The next round reuses this QProcess, which must have ended first.
        xvfb.kill();
        xvfb.waitForFinished(5000);
    }
    return {};
}

} // namespace testsupport
