// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-icons DIR: the program's icon as the desktop's icon theme wants it,
// DIR/hicolor/<n>x<n>/apps/wispel.png for the usual sizes and
// DIR/hicolor/scalable/apps/wispel.svg, all from the window icon's drawing.
#include "main_window/Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

bool writePng(const QString& dir, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the drawing leaves uncovered must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is in 16 by 16 units, so 24 pixels give a factor of 1.5; dividing by an integer
    // 16 would give 1.
    p.scale(size / 16.0, size / 16.0);
    icons::paintProgramIcon(p);
    // The painter has to let go of the image before it is saved below.
    p.end();
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
    // mkpath also succeeds when the folder already exists, so a second run overwrites the icons.
    return QDir().mkpath(folder) && image.save(folder + "/wispel.png", "PNG");
}

bool writeSvg(const QString& dir) {
    const QString folder = dir + "/hicolor/scalable/apps";
    if (!QDir().mkpath(folder))
        return false;
    QSvgGenerator svg;
    svg.setFileName(folder + "/wispel.svg");
    svg.setSize(QSize(16, 16));
    // One user unit is one unit of the drawing, so no scaling is needed here.
    svg.setViewBox(QRectF(0, 0, 16, 16));
    svg.setTitle(QStringLiteral("Wispel"));
    QPainter p;
    // Beginning explicitly reports a file that cannot be opened.
    if (!p.begin(&svg))
        return false;
    p.setRenderHint(QPainter::Antialiasing);
    icons::paintProgramIcon(p);
    return p.end();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wispel-icons DIR\n");
        return 2;
    }
    // Must precede the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The first failure ends the run; sizes already written stay.
    for (int size : kSizes) {
        if (!writePng(dir, size)) {
            std::fprintf(stderr, "wispel-icons: cannot write the %dx%d icon in %s\n", size, size,
                         argv[1]);
            return 1;
        }
    }
    if (!writeSvg(dir)) {
        std::fprintf(stderr, "wispel-icons: cannot write the scalable icon in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
