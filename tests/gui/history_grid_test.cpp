#include "main_window/HistoryGrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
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

    grid.SetRow(many);
    EXPECT_EQ(grid.Row(), many);
    ASSERT_TRUE(grid.History()->clear());
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.RowHeight(0), 10);
    EXPECT_EQ(grid.Row(), 0);
}

TEST(ColorValue, RgbAndSystemColours) {
    EXPECT_EQ(colorFromValue(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(colorFromValue(0xDEF3FE), QColor(0xFE, 0xF3, 0xDE));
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
