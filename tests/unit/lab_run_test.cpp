// SPDX-License-Identifier: GPL-3.0-or-later
// The lab's program runner: its timeout and the environment it hands over.
#include "lab/lab.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LabRun, TimeoutHoldsForAProgramThatClosedItsOutput) {
    auto start = std::chrono::steady_clock::now();
    // Closing both streams gives the runner end of file at once while the shell sleeps on, so the
    // limit has to be kept on the process itself; waiting for its exit alone would take the full 5
    // s.
    lab::RunResult r = lab::run({"sh", "-c", "exec >&- 2>&-; sleep 5"}, 400ms);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(LabRun, ExitCodeOutputAndEnvironment) {
    // HOME replaces the inherited value, and of the two WISPEL_LAB_A entries the later one is what
    // the shell sees.
    lab::RunResult r = lab::run({"sh", "-c", "echo \"$WISPEL_LAB_A-$HOME\"; exit 3"}, 5000ms,
                                {"WISPEL_LAB_A=first", "HOME=/elsewhere", "WISPEL_LAB_A=second"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "second-/elsewhere\n");
}
