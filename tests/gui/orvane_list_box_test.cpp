// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/OrvaneListBox.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A window with the list below a spacer, so the pointer can be outside it.
struct Fixture {
    QWidget window;
    // The layout makes it a child of window, whose destructor deletes it.
    TOrvaneListBox* list = new TOrvaneListBox;
    std::vector<std::string> log;

    Fixture() {
        auto* layout = new QVBoxLayout(&window);
        layout->addSpacing(60);
        layout->addWidget(list);
        list->setObjectName("lbFavorits");
        list->addItems({"ALPHA", "BETA", "GAMMA"});
        list->OnMouseEnter = [this](TOrvaneListBox* s) {
            log.push_back(s == list ? "enter" : "?");
        };
        list->OnMouseLeave = [this](TOrvaneListBox* s) {
            log.push_back(s == list ? "leave" : "?");
        };
        window.resize(200, 300);
        window.show();
        // Row rectangles and mouse targets are used right after this, so the window has to be up
        // first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint itemCentre(int row) const { return list->visualItemRect(list->item(row)).center(); }
    // Pointer into the list's viewport and out to the spacer above it.
    void moveInAndOut() {
        QTest::mouseMove(list->viewport(), itemCentre(1));
        // y = 10 falls within the 60 pixel spacer, so the pointer is in the window but off the
        // list.
        QTest::mouseMove(&window, QPoint(100, 10));
    }
};

TEST(OrvaneListBox, EnterAndLeaveOnlyWhileHotTracking) {
    Fixture f;
    EXPECT_FALSE(f.list->HotTrack);
    f.moveInAndOut();
    EXPECT_TRUE(f.log.empty());

    f.list->HotTrack = true;
    f.moveInAndOut();
    f.moveInAndOut();
    EXPECT_EQ(f.log, (std::vector<std::string>{"enter", "leave", "enter", "leave"}));

    f.log.clear();
    f.list->OnMouseEnter = nullptr; // unassigned events are skipped
    f.moveInAndOut();
    EXPECT_EQ(f.log, std::vector<std::string>{"leave"});
}

TEST(OrvaneListBox, ItemsUnderThePointer) {
    Fixture f;
    std::vector<int> moves;
    f.list->OnMouseMove = [&](TOrvaneListBox* s, Qt::KeyboardModifiers, QPoint pos) {
        moves.push_back(s->ItemAtPos(pos, true));
    };
    QPoint below(10, f.list->visualItemRect(f.list->item(2)).bottom() + 20);
    for (int row : {0, 2, 1})
        QTest::mouseMove(f.list->viewport(), f.itemCentre(row));
    QTest::mouseMove(f.list->viewport(), below);
    EXPECT_EQ(moves, (std::vector<int>{0, 2, 1, -1}));

    // The flag decides only what a position past the last item gives: -1 when true, the item count
    // (3 here) when false. On an item both give its index.
    struct Case {
        QPoint pos;
        bool existing;
        int index;
    } cases[] = {{f.itemCentre(0), true, 0},
                 {f.itemCentre(2), false, 2},
                 {below, true, -1},
                 {below, false, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(f.list->ItemAtPos(c.pos, c.existing), c.index) << c.existing;

    // A press reaches OnMouseDown after the list selected the item.
    std::vector<std::string> presses;
    f.list->OnMouseDown = [&](TOrvaneListBox* s, Qt::MouseButton b, Qt::KeyboardModifiers,
                              QPoint pos) {
        // Format is left button, current row, row at the position. The right press below the items
        // gives "0:2:3": row 2 stays current from the first click, and 3 is the item count.
        presses.push_back(std::to_string(b == Qt::LeftButton) + ":" +
                          std::to_string(s->currentRow()) + ":" +
                          std::to_string(s->ItemAtPos(pos, false)));
    };
    QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.itemCentre(2));
    QTest::mouseClick(f.list->viewport(), Qt::RightButton, {}, below);
    EXPECT_EQ(presses, (std::vector<std::string>{"1:2:2", "0:2:3"}));
}

} // namespace
