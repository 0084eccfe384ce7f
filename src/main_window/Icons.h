// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of the main window: the image list of history glyphs and host
// and network pictures, the two tray icons and the tool-button glyphs. Each
// is drawn when first shown, at the size it is shown in, once.
#pragma once

#include <QIcon>
#include <QList>
#include <QPainter>
#include <QPixmap>

namespace icons {

// Images of ilBolls, in list order.
enum Boll {
    GreenBall,
    RedBall,
    GreyBall,
    BlueBall,
    Globe,
    Group,
    ComputerLight,
    ComputerDark,
    GreyGroup,
    ComputerUnknown,
    BollCount
};

enum class Glyph { Clear, Tools, Net, Help, About, Main, TreeUpd, Search, Send };

QPixmap bollPixmap(int index, int size = 16);
QIcon bollIcon(int index);
QIcon glyphIcon(Glyph glyph);
// The two tray icons: 0 is also the window's icon, 1 the other animation frame.
QIcon trayIcon(int frame);
// Draws tray frame 0, the program's icon, on a 16 by 16 grid; the installed
// icon files are made from this same drawing.
void paintProgramIcon(QPainter& p);

} // namespace icons

// A list of equally sized pictures addressed by index.
class TImageList {
public:
    explicit TImageList(int size = 16);
    int Count() const { return icons::BollCount; }
    int Width() const { return size_; }
    int Height() const { return size_; }
    // Drawn the first time it is asked for.
    const QPixmap& Image(int index) const;
    QIcon Icon(int index) const { return QIcon(Image(index)); }
    // Draws the picture with its top-left corner at x, y; nothing for an
    // index outside the list.
    void Draw(QPainter& painter, int x, int y, int index) const;

private:
    int size_;
    mutable QList<QPixmap> images_;
};
