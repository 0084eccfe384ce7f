// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/loopback_only.h"

// Applies the loopback settings before GoogleTest starts, then returns its result.
int main(int argc, char** argv) {
    keepTestsOnLoopback();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
