// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the browse helper, against a fake helper whose
// answers each case chooses (fixtures/browse/fake-helper).
#include "winapi/codepage.h"
#include "winapi/platform.h"
#include "winapi/smb/browse_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kFake = std::string(WISPEL_FIXTURE_DIR) + "/browse/fake-helper";

std::string utf8(const std::string& ansi) {
    return codepage::toUtf8(ansi, codepage::Page::Ansi);
}

// Gone and reaped: a zombie still takes signals.
bool gone(int pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

class BrowseHelper : public testing::Test {
protected:
    void SetUp() override {
        setenv("WISPEL_COMPUTERNAME", "ПК-1", 1);
        setenv("WISPEL_WORKGROUP", "ГРУППА", 1);
        platform::reload();
    }
    void TearDown() override {
        smbbrowse::setHelperOptions({});
        unsetenv("FAKE_BROWSE");
        unsetenv("WISPEL_COMPUTERNAME");
        unsetenv("WISPEL_WORKGROUP");
        platform::reload();
    }
    // A fresh fake answering in `mode`.
    void use(const char* mode, std::chrono::milliseconds answerLimit = 5s,
             std::chrono::milliseconds idleLimit = 10s) {
        setenv("FAKE_BROWSE", mode, 1);
        smbbrowse::setHelperOptions({kFake, answerLimit, idleLimit});
    }
};

TEST_F(BrowseHelper, ListsWithTheProgramsNamesCleansTheAnswerAndKeepsTheHelper) {
    use("echo");
    auto groups = smbbrowse::listGroups();
    ASSERT_TRUE(groups);
    // The control byte's entry is dropped here, whatever the helper passes.
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].name, "GROUPS");
    // Its arguments: the names in UTF-8 and the OEM page.
    EXPECT_EQ(utf8((*groups)[0].comment), "ГРУППА ПК-1 CP866 #1");
    const int pid = smbbrowse::helperPid();
    ASSERT_GT(pid, 0);

    // The group goes out in UTF-8 and comes back in the ANSI page; the same
    // helper answers.
    auto computers = smbbrowse::listComputers(codepage::fromUtf8("ДРУГАЯ", codepage::Page::Ansi));
    ASSERT_TRUE(computers);
    ASSERT_EQ(computers->size(), 1u);
    EXPECT_EQ(utf8((*computers)[0].name), "ДРУГАЯ");
    EXPECT_EQ(utf8((*computers)[0].comment), "ГРУППА ПК-1 CP866 #2");
    EXPECT_EQ(smbbrowse::helperPid(), pid);

    // Other names: a new helper with them, the old one reaped.
    setenv("WISPEL_COMPUTERNAME", "PC2", 1);
    platform::reload();
    groups = smbbrowse::listGroups();
    ASSERT_TRUE(groups && groups->size() == 1u);
    EXPECT_EQ(utf8((*groups)[0].comment), "ГРУППА PC2 CP866 #1");
    EXPECT_NE(smbbrowse::helperPid(), pid);
    EXPECT_TRUE(gone(pid));
}

TEST_F(BrowseHelper, NoListIsNothingAndTheHelperStays) {
    use("none");
    EXPECT_FALSE(smbbrowse::listGroups());
    const int pid = smbbrowse::helperPid();
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(smbbrowse::listComputers("LABGRP"));
    EXPECT_EQ(smbbrowse::helperPid(), pid);
}

// Calls that wait behind slow ones past their limit end without asking, so
// many groups listed at once cannot hold the helper beyond that limit.
TEST_F(BrowseHelper, CallsWhoseTurnComesTooLateListNothingAtOnce) {
    use("slow");
    const auto start = Clock::now();
    const auto notAfter = start + 600ms;
    std::atomic<int> listed{0};
    std::vector<std::thread> calls;
    for (int i = 0; i < 6; ++i)
        calls.emplace_back([&, i] {
            if (i > 0) // the first one has the helper
                std::this_thread::sleep_for(50ms);
            listed += smbbrowse::listComputers("G" + std::to_string(i), notAfter).has_value();
        });
    for (std::thread& t : calls)
        t.join();
    EXPECT_EQ(listed, 2); // at 0 and 0.4 s; the others' turn came after 0.6 s
    EXPECT_LT(Clock::now() - start, 1500ms);
    EXPECT_TRUE(smbbrowse::listComputers("LATE")); // without a limit, asked
}

TEST_F(BrowseHelper, AFaultyHelperIsEndedReapedAndReplacedOnTheNextCall) {
    for (const char* mode : {"dies", "garbage", "twice", "long", "flood", "hangs"}) {
        SCOPED_TRACE(mode);
        use(mode, 1500ms);
        const auto start = Clock::now();
        EXPECT_FALSE(smbbrowse::listGroups());
        // The answer limit and the grace of the end, with room for a slow
        // machine, never the fake's 30 s.
        EXPECT_LT(Clock::now() - start, 6s);
        EXPECT_EQ(smbbrowse::helperPid(), -1);
        setenv("FAKE_BROWSE", "echo", 1);
        auto again = smbbrowse::listComputers("LABGRP");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->at(0).name, "LABGRP");
    }
    // Only the hanging one waits for the limit.
    use("hangs", 300ms);
    const auto start = Clock::now();
    EXPECT_FALSE(smbbrowse::listGroups());
    EXPECT_GE(Clock::now() - start, 300ms);
    use("garbage", 30s);
    const auto garbageStart = Clock::now();
    EXPECT_FALSE(smbbrowse::listGroups());
    EXPECT_LT(Clock::now() - garbageStart, 3s);
}

TEST_F(BrowseHelper, AKilledHelperIsReapedAndTheNextCallStartsAnother) {
    use("echo");
    ASSERT_TRUE(smbbrowse::listGroups());
    const int pid = smbbrowse::helperPid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    EXPECT_FALSE(smbbrowse::listGroups());
    EXPECT_TRUE(gone(pid));
    auto groups = smbbrowse::listGroups();
    ASSERT_TRUE(groups);
    EXPECT_EQ(utf8(groups->at(0).comment), "ГРУППА ПК-1 CP866 #1"); // a fresh one
}

TEST_F(BrowseHelper, AnIdleHelperEndsAndIsReaped) {
    use("echo", 5s, 300ms);
    ASSERT_TRUE(smbbrowse::listGroups());
    const int pid = smbbrowse::helperPid();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(smbbrowse::listGroups()); // in use: the idle time starts again
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(smbbrowse::helperPid(), pid);
    for (auto until = Clock::now() + 3s; !gone(pid) && Clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(smbbrowse::helperPid(), -1);
}

TEST_F(BrowseHelper, AMissingHelperIsToldOnceAndListsNothing) {
    use("echo");
    smbbrowse::setHelperOptions({kFake + ".missing"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(smbbrowse::listGroups());
    EXPECT_FALSE(smbbrowse::listComputers("LABGRP"));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("fake-helper.missing"), std::string::npos) << told;
    EXPECT_EQ(told.find('\n'), told.size() - 1) << told;
    EXPECT_EQ(smbbrowse::helperPid(), -1);
}

} // namespace
