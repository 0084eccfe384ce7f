// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/HistoryGrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct HistoryGrid : testing::Test {
    HistoryGrid() {
        grid.resize(300, 200);
        grid.show();
        QApplication::processEvents();
    }
    int lineHeight() const { return QFontMetrics(grid.font()).height(); }
    int addIncoming(const QString& peer, const QString& text) {
        HistoryModel* h = grid.History();
        const int row = h->appendIncoming();
        h->fill(row, peer, text);
        return row;
    }
    void settle() {
        // A repaint can change heights and post new events, so the two alternate a few times.
        for (int i = 0; i < 3; ++i) {
            grid.viewport()->repaint();
            QApplication::processEvents();
        }
    }
    THistoryGrid grid;
};

TEST_F(HistoryGrid, RowHeightsFollowTheDrawnText) {
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.RowHeight(0), 10); // the empty history's row
    EXPECT_EQ(grid.Row(), 0);
    EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1), grid.viewport()->width());

    const int one = addIncoming("PC1", "От PC1: hi");
    const int two = addIncoming("PC1", "От PC1: \r\nhello");
    QString words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    const int many = addIncoming("PC1", "От PC1: " + words);

    // A one-line row is no lower than 16 pixels: a 14 pixel line gives 16, a 19 pixel line gives
    // 19.
    EXPECT_EQ(grid.RowHeight(one), std::max(16, lineHeight()));
    EXPECT_EQ(grid.RowHeight(two), 2 * lineHeight());
    const int wrapped = grid.RowHeight(many);
    EXPECT_GT(wrapped, 4 * lineHeight());
    EXPECT_EQ(wrapped % lineHeight(), 0);

    // Narrower: the drawn rows are measured again and grow.
    grid.resize(200, 200);
    settle();
    EXPECT_GT(grid.RowHeight(many), wrapped);
    EXPECT_EQ(grid.RowHeight(many), grid.LayoutRow(many, grid.columnWidth(1)).neededHeight);

    // The selection is put on the last row so that clearing has to bring it back to the one row
    // left.
    grid.SetRow(many);
    EXPECT_EQ(grid.Row(), many);
    ASSERT_TRUE(grid.History()->clear());
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.RowHeight(0), 10);
    EXPECT_EQ(grid.Row(), 0);
}

TEST(ColorValue, RgbAndSystemColours) {
    EXPECT_EQ(colorFromValue(0x0000FF), QColor(255, 0, 0));
    // Red is the low byte: FE is red, F3 green, DE blue.
    EXPECT_EQ(colorFromValue(0xDEF3FE), QColor(0xFE, 0xF3, 0xDE));
    // With the top bit set the value is not split into bytes; this one comes from the palette.
    EXPECT_EQ(colorFromValue(0x80000008), QApplication::palette().color(QPalette::Text));
}

TEST_F(HistoryGrid, AViewAtTheEndKeepsTheLastRowWholeAsTheGridIsResized) {
    for (int i = 0; i < 30; ++i)
        addIncoming("PC1", QString("От PC1: message %1 with words enough to wrap over a few "
                                   "lines of the grid when it is narrow")
                               .arg(i));
    grid.SetRow(grid.RowCount() - 1);
    settle();
    auto lastBottom = [this] {
        const int last = grid.RowCount() - 1;
        return grid.rowViewportPosition(last) + grid.RowHeight(last);
    };
    ASSERT_EQ(lastBottom(), grid.viewport()->height());
    // Narrower (the rows grow), then taller, then wider (they shrink).
    for (const QSize size : {QSize(180, 200), QSize(180, 400), QSize(500, 400)}) {
        grid.resize(size);
        settle();
        settle();
        EXPECT_EQ(lastBottom(), grid.viewport()->height()) << size.width() << "x" << size.height();
    }
    // Scrolled up by the user, the view stays where he left it.
    grid.resize(180, 200);
    settle();
    settle();
    grid.verticalScrollBar()->setValue(40);
    grid.resize(160, 200);
    settle();
    settle();
    EXPECT_EQ(grid.verticalScrollBar()->value(), 40);
}

} // namespace

// A dark theme's light text on the fixed cream background cannot be read:
// the text the user has not coloured is drawn dark there, while colours the
// user chose, and system colours that can be read, stay as they are.
TEST_F(HistoryGrid, TextWithoutAColourOfItsOwnStaysReadableOnTheFixedBackground) {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    constexpr std::uint32_t cream = 0xDEF3FE, windowText = 0x80000008, window = 0x80000005;
    struct Case {
        std::uint32_t text, background;
        QColor expected;
    } cases[] = {
        {windowText, cream, Qt::black},                   // light text on cream
        {windowText, 0x202020, QColor(0xEE, 0xEE, 0xEE)}, // readable: kept
        {windowText, window, QColor(0xEE, 0xEE, 0xEE)},   // the theme's own pair
        {0x00FFFF, cream, QColor(0xFF, 0xFF, 0x00)},      // the user's colour
        {windowText, 0x1A1A1A, QColor(0xEE, 0xEE, 0xEE)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textColorOn(c.text, c.background), c.expected)
            << std::hex << c.text << " on " << c.background;

    // As drawn: dark letters on the cream row.
    grid.SetColor(cream);
    grid.SetFontColor(windowText);
    addIncoming("PC1", "От PC1: WWWWWWWW MMMMMMMM");
    grid.RowChanged(0);
    settle();
    const QImage image = grid.viewport()->grab().toImage();
    int darkPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = grid.columnWidth(0); x < image.width(); ++x)
            darkPixels += qGray(image.pixel(x, y)) < 60;
    QApplication::setPalette(light);
    EXPECT_GT(darkPixels, 20);
}

// Rows of a burst are painted together, and painting comes back by itself.
TEST_F(HistoryGrid, ABurstOfRowsIsPaintedTogetherAndThenAgainAsUsual) {
    for (int i = 0; i < 5; ++i) {
        grid.CoalescePaint();
        addIncoming("PC1", QString("От PC1: %1").arg(i));
    }
    EXPECT_FALSE(grid.updatesEnabled()); // held while the burst comes in
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.updatesEnabled(); }, 1000));
    QTest::qWait(100);
    grid.CoalescePaint(); // after a pause: drawn at once
    EXPECT_TRUE(grid.updatesEnabled());
}
