// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/Icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace icons {

namespace {

using Painter = std::function<void(QPainter&)>;

// Every drawing works on a 16 by 16 grid, scaled to the size asked and
// centred in it.
QPixmap render(QSize size, const Painter& draw) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The shorter side sets the scale and the rest is shared out as margins: 40 by 24 gives a side
    // of 24, a scale of 1.5 and 8 pixels left and right.
    const int side = std::min(size.width(), size.height());
    // Qt's raster engine hands a fill of more than some 96 spans to its pool
    // of threads, which then stay for half a minute; a few small pictures are
    // quicker drawn here, in bands of rows that keep every fill below that.
    constexpr int BandRows = 16;
    // The whole drawing runs once per band, three times for a height of 48, so a Painter must draw
    // the same picture at every call.
    for (int top = 0; top < size.height(); top += BandRows) {
        p.save();
        // Set before the translation and scaling, so the clip is in pixels of the pixmap. The
        // restore at the end of the band removes it along with pen, brush and transform.
        if (size.height() > BandRows)
            p.setClipRect(0, top, size.width(), BandRows);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
        p.scale(side / 16.0, side / 16.0);
        draw(p);
        p.restore();
    }
    return pm;
}

// An icon that draws itself the first time a size (and state) is asked
// for, and keeps what it drew; copies of the icon share it.
class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(Painter draw) : draw_(std::move(draw)) {}

    // The copy takes the pictures drawn so far along; QPixmap shares its data, so this is cheap.
    QIconEngine* clone() const override { return new PaintedIconEngine(*this); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // On a device with ratio 2 a 16 by 16 rectangle asks for 32 by 32 pixels, which keeps the
        // drawing sharp instead of enlarging a small one.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // An empty size gives a null pixmap and leaves no entry in the cache.
        if (size.isEmpty())
            return {};
        // The state is left out because on and off look the same; the mode counts, as it changes
        // the picture.
        const auto key = std::make_tuple(size.width(), size.height(), int(mode));
        if (auto it = drawn_.find(key); it != drawn_.end())
            return it->second;
        QPixmap pm = render(size, draw_);
        if (mode != QIcon::Normal) {
            // The disabled and selected looks are the style's, from the normal picture.
            if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
                QStyleOption option;
                option.palette = QApplication::palette();
                pm = app->style()->generatedIconPixmap(mode, pm, &option);
            }
        }
        drawn_.emplace(key, pm);
        return pm;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        // Sizes to offer to callers that ask; pixmap draws any other size too.
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}};
    }

private:
    Painter draw_;
    std::map<std::tuple<int, int, int>, QPixmap> drawn_;
};

QIcon iconOf(Painter draw) {
    // QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(std::move(draw)));
}

// One icon per picture for the whole program, dropped with the application.
class SharedIcons {
public:
    SharedIcons(int count, std::function<QIcon(int)> make)
        : icons_(std::size_t(count)), make_(std::move(make)) {
        // dropAll reaches the cache through this pointer, so a SharedIcons must live until the
        // application ends and must not move; the ones below are function statics.
        all().push_back(this);
    }
    QIcon get(int index) {
        // An index outside the count, a negative one included, makes at() throw.
        std::optional<QIcon>& icon = icons_.at(std::size_t(index));
        if (!icon)
            icon = make_(index);
        return *icon;
    }

private:
    static std::vector<SharedIcons*>& all() {
        // One drop for every cache, registered with the first.
        static std::vector<SharedIcons*> caches = [] {
            // Runs while the application object is being destroyed. Pixmaps must not outlive it,
            // and the function statics holding them would otherwise be destroyed later.
            qAddPostRoutine(dropAll);
            return std::vector<SharedIcons*>{};
        }();
        return caches;
    }
    static void dropAll() {
        for (SharedIcons* cache : all())
            for (std::optional<QIcon>& icon : cache->icons_)
                icon.reset();
    }

    std::vector<std::optional<QIcon>> icons_;
    std::function<QIcon(int)> make_;
};

void ball(QPainter& p, QColor base) {
    // The centre lies up and left of the ball's own at 8, 8, so the light seems to fall from
    // there; the base colour is reached at 0.45 of the radius.
    QRadialGradient g(QPointF(6, 5.5), 8, QPointF(5.5, 5));
    g.setColorAt(0, base.lighter(190));
    g.setColorAt(0.45, base);
    g.setColorAt(1, base.darker(170));
    p.setPen(QPen(base.darker(220), 0.8));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 12, 12));
}

void globe(QPainter& p) {
    QRadialGradient g(QPointF(6, 6), 9);
    g.setColorAt(0, QColor(140, 200, 255));
    g.setColorAt(1, QColor(20, 90, 190));
    p.setPen(QPen(QColor(10, 50, 120), 0.9));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // Land masses, then the grid over them.
    p.setPen(Qt::NoPen);
    // Filled without an outline, as the pen is off.
    p.setBrush(QColor(70, 170, 70));
    QPainterPath land;
    // Both curves end where they began, so each land mass is closed; the second moveTo starts a
    // separate one in the same path.
    land.moveTo(4, 4.5);
    land.cubicTo(6, 3, 8, 4, 7.5, 6.5);
    land.cubicTo(7, 8.5, 5, 8, 4.5, 10);
    land.cubicTo(3, 9, 2.8, 6, 4, 4.5);
    land.moveTo(9.5, 8.5);
    land.cubicTo(11.5, 7.5, 13.5, 9, 12, 11.5);
    land.cubicTo(11, 13, 9.5, 12, 9.5, 8.5);
    p.drawPath(land);
    p.setBrush(Qt::NoBrush);
    // Partly transparent, so land and sea show through the grid.
    p.setPen(QPen(QColor(255, 255, 255, 150), 0.6));
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    // Shorter than the line through the middle, because the circle is narrower there: 3 above the
    // centre its half width is about 5.8, and the line takes 5.4.
    p.drawLine(QPointF(2.6, 5), QPointF(13.4, 5));
    p.drawLine(QPointF(2.6, 11), QPointF(13.4, 11));
}

// A monitor on a stand; the screen colour tells its state.
void computer(QPainter& p, QRectF r, QColor screen, bool grey = false) {
    // Grey changes the case and its edge only; the screen keeps the colour the caller passes.
    QColor body = grey ? QColor(170, 170, 170) : QColor(215, 210, 195);
    QColor edge = grey ? QColor(110, 110, 110) : QColor(70, 70, 70);
    qreal sx = r.width() / 16.0, sy = r.height() / 16.0;
    // Maps the 16 by 16 grid into r, so the same numbers serve any size. In a 9 wide r at 7, x 2.6
    // lands at about 8.5. Pen widths and corner radii are not scaled.
    auto R = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(r.left() + x * sx, r.top() + y * sy, w * sx, h * sy);
    };
    p.setPen(QPen(edge, 0.8));
    p.setBrush(body);
    p.drawRoundedRect(R(1, 1.5, 14, 10.5), 1, 1);
    p.setPen(QPen(edge.darker(130), 0.5));
    p.setBrush(screen);
    p.drawRect(R(2.6, 3, 10.8, 7.5));
    p.setPen(QPen(edge, 0.8));
    p.setBrush(body);
    p.drawRect(R(6.5, 12, 3, 1.5));
    p.drawRoundedRect(R(3.5, 13.5, 9, 1.8), 0.8, 0.8);
}

QColor lightScreen() {
    return QColor(120, 220, 255);
}
QColor darkScreen() {
    return QColor(30, 45, 70);
}

void group(QPainter& p, bool grey) {
    QColor back = grey ? QColor(150, 150, 150) : darkScreen().lighter(140);
    QColor front = grey ? QColor(190, 190, 190) : lightScreen();
    // The back computer has to come first: the two squares of 11 overlap between 5 and 11, and
    // there the front one covers it.
    computer(p, QRectF(5, 0, 11, 11), back, grey);
    computer(p, QRectF(0, 5, 11, 11), front, grey);
}

void questionMark(QPainter& p, QRectF r, QColor color, qreal width) {
    QPainterPath q;
    qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    // All points are fractions of r. The hook ends at 0.7 of the height and the dot is centred at
    // 0.92, which leaves the gap between them.
    q.moveTo(x + 0.15 * w, y + 0.3 * h);
    q.cubicTo(x + 0.15 * w, y - 0.02 * h, x + 0.85 * w, y - 0.02 * h, x + 0.85 * w, y + 0.3 * h);
    q.cubicTo(x + 0.85 * w, y + 0.5 * h, x + 0.5 * w, y + 0.5 * h, x + 0.5 * w, y + 0.7 * h);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The dot grows with the stroke, not with r: width 1.7 gives a radius of 1.02, which can reach
    // a little below r.
    p.drawEllipse(QPointF(x + 0.5 * w, y + 0.92 * h), width * 0.6, width * 0.6);
}

void envelope(QPainter& p, QRectF r, QColor paper, QColor edge) {
    p.setPen(QPen(edge, 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(paper);
    p.drawRect(r);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    // The tip of the flap lies just below the middle: for a top of 4 and a height of 8 it is at
    // 8.64.
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.58);
    flap.lineTo(r.topRight());
    // Without this the flap's open path would be filled as well as stroked.
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

void roundBadge(QPainter& p, QColor color) {
    QRadialGradient g(QPointF(6, 5), 9);
    g.setColorAt(0, color.lighter(160));
    g.setColorAt(1, color);
    p.setPen(QPen(color.darker(160), 0.8));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

// The helpers set their own pens and brushes, so no case depends on another. An index without a
// case draws nothing and the picture stays transparent.
void drawBoll(QPainter& p, int index) {
    switch (index) {
    case GreenBall:
        ball(p, QColor(40, 175, 40));
        break;
    case RedBall:
        ball(p, QColor(215, 35, 30));
        break;
    case GreyBall:
        ball(p, QColor(150, 150, 150));
        break;
    case BlueBall:
        ball(p, QColor(40, 95, 220));
        break;
    case Globe:
        globe(p);
        break;
    case Group:
        group(p, false);
        break;
    case ComputerLight:
        computer(p, QRectF(0, 0, 16, 16), lightScreen());
        break;
    case ComputerDark:
        computer(p, QRectF(0, 0, 16, 16), darkScreen());
        break;
    case GreyGroup:
        group(p, true);
        break;
    case ComputerUnknown:
        computer(p, QRectF(0, 0, 16, 16), QColor(235, 235, 235));
        // Drawn after the computer and placed within its screen, which spans 2.6 to 13.4 across
        // and 3 to 10.5 down.
        questionMark(p, QRectF(5.3, 3.6, 5.4, 6.4), QColor(220, 20, 20), 1.7);
        break;
    default:
        break;
    }
}

void drawGlyph(QPainter& p, Glyph glyph) {
    switch (glyph) {
    case Glyph::Clear: {
        // A page with a red cross: the history is wiped.
        p.setPen(QPen(QColor(90, 90, 90), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 9, 12));
        p.setPen(QPen(QColor(150, 150, 150), 0.8));
        for (qreal y : {4.5, 6.5, 8.5})
            p.drawLine(QPointF(4, y), QPointF(10, y));
        // The cross comes after the page, since it lies over the lower right corner.
        p.setPen(QPen(QColor(210, 30, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8.5, 8.5), QPointF(14, 14));
        p.drawLine(QPointF(14, 8.5), QPointF(8.5, 14));
        break;
    }
    case Glyph::Tools: {
        // A gear.
        QPainterPath gear;
        const QPointF c(8, 8);
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(i * 45.0);
            // A tooth reaches from 4 to 7.2 off the centre and the body has a radius of 5.2, so
            // the tooth overlaps it by 1.2 and stands out by 2. Eight turns of 45 degrees go once
            // round.
            gear.addPolygon(t.map(QPolygonF(QRectF(-1.4, -7.2, 2.8, 3.2))));
        }
        gear.addEllipse(c, 5.2, 5.2);
        // With the default odd-even rule the overlaps of teeth and body would become holes.
        // simplified then merges the shapes, so the pen follows just the outer edge, and the hole
        // is cut last.
        gear.setFillRule(Qt::WindingFill);
        QPainterPath hole;
        hole.addEllipse(c, 2, 2);
        p.setPen(QPen(QColor(60, 70, 90), 0.8));
        p.setBrush(QColor(130, 145, 170));
        p.drawPath(gear.simplified().subtracted(hole));
        break;
    }
    case Glyph::Net:
        globe(p);
        // Over the lower right part of the globe, so it has to follow it.
        computer(p, QRectF(7, 7, 9, 9), lightScreen());
        break;
    case Glyph::Help:
        roundBadge(p, QColor(40, 110, 215));
        questionMark(p, QRectF(5, 3.6, 6, 8.2), Qt::white, 1.9);
        break;
    case Glyph::About:
        roundBadge(p, QColor(40, 110, 215));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The dot of a letter i; the bar follows.
        p.drawEllipse(QPointF(8, 4.8), 1.2, 1.2);
        p.drawRoundedRect(QRectF(6.9, 6.8, 2.2, 5.8), 0.8, 0.8);
        break;
    case Glyph::Main:
        // A window with two panes.
        p.setPen(QPen(QColor(40, 60, 110), 0.9));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(QColor(50, 100, 200));
        // The title strip ends at 5, where the dividing line starts; the left pane is filled last,
        // inside the frame.
        p.drawRect(QRectF(1.5, 2.5, 13, 2.5));
        p.setPen(QPen(QColor(40, 60, 110), 0.9));
        p.drawLine(QPointF(8.5, 5), QPointF(8.5, 13.5));
        p.setBrush(QColor(255, 245, 200));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(2, 5.5, 6, 7.5));
        break;
    case Glyph::TreeUpd: {
        // Two arrows chasing each other round a circle.
        QColor green(30, 150, 40);
        p.setPen(QPen(green, 1.8, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        QRectF circle(3, 3, 10, 10);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from the right. The
        // arcs cover 30 to 170 and 210 to 350 degrees, and the arrow heads sit in the gaps of 40
        // degrees at their ends.
        p.drawArc(circle, 30 * 16, 140 * 16);
        p.drawArc(circle, 210 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPolygon(QPolygonF({QPointF(1.2, 6.2), QPointF(5.6, 6.2), QPointF(3.4, 9.6)}));
        p.drawPolygon(QPolygonF({QPointF(14.8, 9.8), QPointF(10.4, 9.8), QPointF(12.6, 6.4)}));
        break;
    }
    case Glyph::Search:
        p.setPen(QPen(QColor(90, 60, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
        // The handle goes first, so the rim of the lens covers its upper end.
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
        p.setPen(QPen(QColor(60, 60, 60), 1.2));
        p.setBrush(QColor(200, 230, 255, 200));
        p.drawEllipse(QRectF(1.5, 1.5, 9.5, 9.5));
        break;
    case Glyph::Send:
        envelope(p, QRectF(1.5, 4, 11, 8), QColor(255, 250, 225), QColor(120, 90, 30));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 150, 40));
        // The arrow lies over the lower right corner of the envelope and points out of it.
        p.drawPolygon(QPolygonF({QPointF(10, 8.5), QPointF(15, 11.5), QPointF(10, 14.5)}));
        break;
    }
}

void drawTray(QPainter& p, int frame) {
    // The program's picture: a letter over a ball; the second frame lights
    // the letter up so the pair blinks.
    ball(p, frame == 0 ? QColor(40, 95, 220) : QColor(240, 150, 20));
    envelope(p, QRectF(3.5, 5.5, 9, 6), frame == 0 ? QColor(255, 252, 235) : QColor(255, 255, 160),
             frame == 0 ? QColor(60, 60, 90) : QColor(150, 60, 0));
}

} // namespace

QPixmap bollPixmap(int index, int size) {
    // Goes through the shared icon, so a size already drawn comes from its cache.
    return bollIcon(index).pixmap(size, size);
}

QIcon bollIcon(int index) {
    // Fetching an icon draws nothing yet; the engine calls drawBoll when a size is first asked
    // for. The index is captured by value because the drawing happens after this call has
    // returned.
    static SharedIcons icons(BollCount,
                             [](int i) { return iconOf([i](QPainter& p) { drawBoll(p, i); }); });
    return icons.get(index);
}

QIcon glyphIcon(Glyph glyph) {
    // The count rests on Send being the highest value of Glyph; a glyph placed after it would make
    // get throw.
    static SharedIcons icons(int(Glyph::Send) + 1, [](int g) {
        return iconOf([g](QPainter& p) { drawGlyph(p, Glyph(g)); });
    });
    return icons.get(int(glyph));
}

QIcon trayIcon(int frame) {
    // Two slots, so frame must be 0 or 1.
    static SharedIcons icons(2, [](int f) { return iconOf([f](QPainter& p) { drawTray(p, f); }); });
    return icons.get(frame);
}

void paintProgramIcon(QPainter& p) {
    // Draws the first frame in 16 by 16 units; scaling the painter is up to the caller.
    drawTray(p, 0);
}

} // namespace icons

TImageList::TImageList(int size) : size_(size) {}

const QPixmap& TImageList::Image(int index) const {
    if (images_.isEmpty())
        images_.resize(icons::BollCount);
    // The index is not tested here and has to lie within the list; Draw tests it first. The list
    // gets its full size once, so a reference handed out is not moved by later calls.
    QPixmap& image = images_[index];
    // A null picture marks a slot not yet drawn.
    if (image.isNull())
        image = icons::bollPixmap(index, size_);
    return image;
}

void TImageList::Draw(QPainter& painter, int x, int y, int index) const {
    // An index outside the list draws nothing.
    if (index >= 0 && index < Count())
        painter.drawPixmap(x, y, Image(index));
}
