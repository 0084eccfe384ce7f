// SPDX-License-Identifier: GPL-3.0-or-later
// The number rules of the settings store.
#include "core/Settings.h"

#include <gtest/gtest.h>

TEST(SettingsValues, RoundingSendsHalvesToTheEvenNeighbour) {
    // A tie goes to the even side: 62.5 gives 62 but 187.5 gives 188, and -1.5 gives -2. Other
    // values go to the nearest, as 399.99 to 400.
    const std::pair<double, int> cases[] = {
        {62.5, 62},   {187.5, 188}, {0.5, 0},           {1.5, 2},      {2.5, 2},
        {-0.5, 0},    {-1.5, -2},   {333.0, 333},       {399.99, 400}, {240.0000036, 240},
        {166.5, 166}, {-10.4, -10}, {0.4f * 1000, 400},
    };
    for (auto [value, expected] : cases)
        EXPECT_EQ(roundHalfEven(value), expected) << value;
}

TEST(SettingsValues, StoredNumbersMapToStatesAndClamps) {
    EXPECT_EQ(windowStateFromIni(0), TWindowState::wsMinimized);
    EXPECT_EQ(windowStateFromIni(1), TWindowState::wsNormal);
    EXPECT_EQ(windowStateFromIni(2), TWindowState::wsMaximized);
    // Numbers outside 0 to 2 fall back to the normal window.
    EXPECT_EQ(windowStateFromIni(9), TWindowState::wsNormal);
    EXPECT_EQ(windowStateFromIni(-1), TWindowState::wsNormal);
    // Written in another order than held.
    EXPECT_EQ(windowStateToIni(TWindowState::wsMinimized), 0);
    EXPECT_EQ(windowStateToIni(TWindowState::wsNormal), 1);
    EXPECT_EQ(windowStateToIni(TWindowState::wsMaximized), 2);

    // The expected values are those of the low byte alone, capped at 2: 256 gives 0, 257 gives 1,
    // 258 gives 2, and -1 has the low byte 255, so 2.
    const std::pair<int, int> clamps[] = {{0, 0},  {1, 1},   {2, 2},   {3, 2},  {7, 2},
                                          {-1, 2}, {256, 0}, {258, 2}, {257, 1}};
    for (auto [value, expected] : clamps)
        EXPECT_EQ(int(clampTypeClearOldMsg(value)), expected) << value;
}
