// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/ExtCtrls.h"

#include <QWidget>
#include <gtest/gtest.h>

using vcl::SetAlign;
using vcl::TAlign;

// A docked child that is docked again to another edge moves there; one
// undocked keeps its place while the rest is laid out without it.
TEST(Aligner, ChildrenFollowTheirLatestEdge) {
    vcl::TPanel host;
    host.resize(200, 100);
    auto* bar = new QWidget(&host);
    bar->resize(200, 20);
    auto* side = new QWidget(&host);
    side->resize(30, 100);
    auto* fill = new QWidget(&host);
    SetAlign(bar, TAlign::alTop);
    SetAlign(side, TAlign::alLeft);
    SetAlign(fill, TAlign::alClient);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 200, 20));
    EXPECT_EQ(side->geometry(), QRect(0, 20, 30, 80));
    EXPECT_EQ(fill->geometry(), QRect(30, 20, 170, 80));

    SetAlign(bar, TAlign::alBottom);
    SetAlign(side, TAlign::alRight);
    EXPECT_EQ(bar->geometry(), QRect(0, 80, 200, 20));
    EXPECT_EQ(side->geometry(), QRect(170, 0, 30, 80));
    EXPECT_EQ(fill->geometry(), QRect(0, 0, 170, 80));

    SetAlign(bar, TAlign::alNone);
    host.resize(300, 150);
    host.Aligner()->Realign();
    EXPECT_EQ(bar->geometry(), QRect(0, 80, 200, 20));
    EXPECT_EQ(side->geometry(), QRect(270, 0, 30, 150));
    EXPECT_EQ(fill->geometry(), QRect(0, 0, 270, 150));
}
