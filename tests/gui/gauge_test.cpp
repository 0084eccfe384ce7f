// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Gauge.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <climits>

namespace {

// One row of the table: a range, a value in it and the bar width expected inside a 100 pixel
// interior.
struct BarCase {
    int minimum, maximum, value, width; // width -1: no bar
};

} // namespace

TEST(Gauge, BarCoversTheDonePartOfTheInside) {
    vcl::TGauge gauge(nullptr, "gauge");
    gauge.resize(102, 7); // 100 pixels inside the frame
    // 15 in 10..20 is halfway, so 50 pixels; 1 of 3 gives 33.3, drawn as 33. The range 0..0 has no
    // span to divide by, and the span INT_MIN..INT_MAX does not fit in an int.
    for (const BarCase& c :
         {BarCase{0, 100, 0, -1}, BarCase{0, 100, 15, 15}, BarCase{0, 100, 100, 100},
          BarCase{10, 20, 15, 50}, BarCase{0, 0, 0, -1}, BarCase{INT_MIN, INT_MAX, 0, 50},
          BarCase{0, 3, 1, 33}}) {
        // One gauge serves all cases, so the range goes first: the value 0 of the 0..0 case lies
        // outside the preceding 10..20.
        gauge.setRange(c.minimum, c.maximum);
        gauge.setValue(c.value);
        const QRect bar = gauge.BarRect();
        if (c.width < 0) {
            EXPECT_TRUE(bar.isEmpty()) << c.minimum << ".." << c.maximum << " at " << c.value;
            continue;
        }
        EXPECT_EQ(bar, QRect(1, 1, c.width, 5))
            << c.minimum << ".." << c.maximum << " at " << c.value;
    }
}

TEST(Gauge, PaintsTheBarInItsColourAndTheRestEmpty) {
    vcl::TGauge gauge(nullptr, "gauge");
    gauge.resize(102, 7);
    gauge.SetForeColor(QColor(95, 181, 243));
    // No range is set here, so the test relies on the default one making 40 fill 40 of the 100
    // inner pixels, x = 1 to 40.
    gauge.setValue(40);
    const QImage image = gauge.grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 3), QColor(95, 181, 243));
    EXPECT_EQ(image.pixelColor(40, 3), QColor(95, 181, 243)); // the last of 40
    EXPECT_EQ(image.pixelColor(41, 3), gauge.palette().color(QPalette::Base));
    EXPECT_EQ(image.pixelColor(60, 3), gauge.palette().color(QPalette::Base));
    EXPECT_NE(image.pixelColor(0, 3), QColor(95, 181, 243)); // the frame
}
