// SPDX-License-Identifier: GPL-3.0-or-later
// The browser frames a workstation sends and hears, the table of heard
// computers, and how the enumeration joins them with the masters' lists.
#include "winapi/mpr_sources.h"
#include "winapi/netbios/browse_frames.h"
#include "winapi/netbios/browse_table.h"

#include "netbios_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace netbios::browse;
using namespace std::chrono_literals;

namespace {

// A host announcement of a server PEERC: every 2 minutes, OS 6.1, type
// 0x00051a03, comment "lab peer PEERC".
const char* kSambaHostAnnouncement = "01 00 c0 d4 01 00 50 45 45 52 43 00 00 00 00 00 00 00 00 00"
                                     "00 00 06 01 03 1a 05 00 0f 01 55 aa 6c 61 62 20 70 65 65 72"
                                     "20 50 45 45 52 43 00";

// Building from the parsed fields has to give the input byte for byte, so no field may be lost or
// normalised on the way.
TEST(BrowseFrames, ReadsAPeersHostAnnouncementAndBuildsTheSameBytes) {
    std::string bytes = nbtest::fromHex(kSambaHostAnnouncement);
    auto a = parseAnnouncement(bytes);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->opcode, Opcode::HostAnnouncement);
    // Numbers are little-endian: c0 d4 01 00 is 0x0001d4c0, or 120000 ms.
    EXPECT_EQ(a->periodicityMs, 120000u);
    EXPECT_EQ(a->name, "PEERC");
    EXPECT_EQ(a->osMajor, 6);
    EXPECT_EQ(a->serverType, 0x00051a03u);
    EXPECT_EQ(a->signature, kSignature);
    EXPECT_EQ(a->comment, "lab peer PEERC");
    EXPECT_EQ(buildAnnouncement(*a), bytes);
}

TEST(BrowseFrames, HostileFramesAreRefusedOrCleaned) {
    std::string good = nbtest::fromHex(kSambaHostAnnouncement);
    // Changes one byte in a copy of the good frame, so each refusal below has a single cause. The
    // name field starts at offset 6 and is 16 bytes long.
    auto with = [&](std::size_t at, char c) {
        std::string b = good;
        b[at] = c;
        return b;
    };
    EXPECT_FALSE(parseAnnouncement(good.substr(0, kFixedPart - 1)));            // short
    EXPECT_FALSE(parseAnnouncement(with(0, 0x0B)));                             // other opcode
    EXPECT_FALSE(parseAnnouncement(with(6, '\0')));                             // empty name
    EXPECT_FALSE(parseAnnouncement(with(7, '\x01')));                           // control byte
    EXPECT_FALSE(parseAnnouncement(std::string(good).replace(6, 16, 16, 'X'))); // no NUL in 16

    // Unlike a bad name, a bad comment does not refuse the frame: CR and LF each become a space,
    // and the 506 bytes without a closing NUL are cut to kMaxComment.
    auto a = parseAnnouncement(good.substr(0, kFixedPart) + "line\r\n" + std::string(500, '\xFF'));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->comment.size(), kMaxComment);
    EXPECT_EQ(a->comment.substr(0, 6), "line  ");
    EXPECT_TRUE(parseAnnouncement(good.substr(0, kFixedPart))); // no comment at all
}

TEST(BrowseFrames, AnnouncementRequestAndTheWorkstationTimer) {
    std::string r = buildAnnouncementRequest("OURS");
    // The length is given because the frame holds NULs: two leading bytes, four of the name and
    // the terminator make 7.
    EXPECT_EQ(r, std::string("\x02\x00OURS\x00", 7));
    EXPECT_TRUE(isAnnouncementRequest(r));
    EXPECT_FALSE(isAnnouncementRequest("\x02"));
    // Indexed by the number of announcements already sent: the wait doubles from the third one on
    // and stops growing at 12 minutes.
    const std::chrono::milliseconds expected[] = {1min, 1min, 2min, 4min, 8min, 12min, 12min};
    for (unsigned sent = 0; sent < std::size(expected); ++sent)
        EXPECT_EQ(announcementInterval(sent), expected[sent]) << sent;
}

Announcement host(const std::string& name, std::uint32_t type = kTypeWorkstation,
                  std::uint32_t periodMs = 60000) {
    Announcement a;
    a.name = name;
    a.serverType = type;
    a.periodicityMs = periodMs;
    return a;
}

constexpr std::uint32_t kReal = 0x0A4F000B, kFlooder = 0x0A500000;

TEST(HeardTable, KeepsThreePeriodsAndForgetsOnGoodbye) {
    HeardTable t;
    auto now = HeardTable::Clock::now();
    t.hear("LABGRP", host("PC1"), kReal, now);
    t.hear("labgrp", host("pc1", kTypeWorkstation, 720000), kReal, now); // same computer, 12 min
    t.hear("LABGRP", host("PC2", kTypeWorkstation, 1), kReal, now);      // period below 1 min
    t.hear("OTHER", host("PC3", kTypeWorkstation, 0xFFFFFFFF), kReal, now);
    ASSERT_EQ(t.computers(now).size(), 3u);
    EXPECT_EQ(t.computers(now + 179s).size(), 3u);
    EXPECT_EQ(t.computers(now + 181s).size(), 2u); // PC2 after 3 x 1 min
    EXPECT_EQ(t.computers(now + 37min).size(), 0u);

    Announcement domain = host("LABGRP");
    domain.opcode = Opcode::DomainAnnouncement;
    t.hear("\x01\x02__MSBROWSE__\x02", domain, kReal, now); // not a computer
    t.hear("LABGRP", host("PC1", 0), kFlooder, now);        // not its address: no goodbye
    ASSERT_EQ(t.computers(now).size(), 3u);
    t.hear("LABGRP", host("PC1", 0), kReal, now); // goodbye
    auto left = t.computers(now);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, "PC2");
    EXPECT_EQ(left[0].source, kReal);
}

TEST(HeardTable, GroupNamesWithControlBytesAreDropped) {
    HeardTable t;
    for (const std::string group : {std::string("NUL\0MID", 7), std::string("TAB\tGRP"),
                                    std::string("DEL\x7fGRP"), std::string("\x01LEAD")})
        t.hear(group, host("PC1"), kReal);
    EXPECT_TRUE(t.computers().empty());
    t.hear("\x8f\x8a-\x83\x90", host("PC1"), kReal); // Cyrillic in the OEM page is a name
    EXPECT_EQ(t.computers().size(), 1u);
}

// A computer that announced itself stays while others flood the table: one
// address with long periods, or many addresses filling it to the brim.
TEST(HeardTable, AFloodNeverPushesOutTheComputersThatAnnouncedThemselves) {
    HeardTable t;
    auto now = HeardTable::Clock::now();
    t.hear("LABGRP", host("REAL1"), kReal, now);
    t.hear("LABGRP", host("REAL2"), kReal + 100, now);
    auto has = [&](const char* name, HeardTable::Clock::time_point at) {
        for (const HeardComputer& c : t.computers(at))
            if (c.name == name)
                return true;
        return false;
    };
    struct Flood {
        const char* what;
        int sources;
        int perSource;
    } floods[] = {{"one address", 1, 1100}, {"many addresses", 400, 20}};
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.what);
        // Each fake announces a 12-minute period; announced again every two seconds.
        for (int round = 0; round < 2; ++round) {
            auto at = now + round * 2s;
            for (int n = 0; n < f.perSource; ++n)
                for (int s = 0; s < f.sources; ++s)
                    t.hear("FAKE" + std::to_string(n % 50),
                           host("F" + std::to_string(n), kTypeWorkstation, 720000),
                           kFlooder + std::uint32_t(s), at);
            EXPECT_TRUE(has("REAL1", at) && has("REAL2", at));
        }
        auto all = t.computers(now + 4s);
        EXPECT_LE(all.size(), HeardTable::kMaxComputers);
        std::map<std::uint32_t, std::size_t> held;
        for (const HeardComputer& c : all)
            ++held[c.source];
        for (const auto& [source, count] : held)
            EXPECT_LE(count, HeardTable::kMaxPerSource) << source;
        t.clear();
        t.hear("LABGRP", host("REAL1"), kReal, now);
        t.hear("LABGRP", host("REAL2"), kReal + 100, now);
    }
    // Beyond its bound a source makes room among its own: its newest stay.
    for (int n = 0; n < 40; ++n)
        t.hear("LABGRP", host("N" + std::to_string(n)), kFlooder, now + std::chrono::seconds(n));
    EXPECT_TRUE(has("N39", now + 40s));
    EXPECT_FALSE(has("N0", now + 40s));
}

// Our own announcement is heard too. Alone it gives an empty list; beside another computer it is
// kept, but moved behind the others.
TEST(MprSources, OurselvesOnlyBesideOthersAndJoinedWithoutDuplicates) {
    std::vector<HeardComputer> heard = {{"LABGRP", "OURS", "Wispel", 1}};
    EXPECT_TRUE(mpr::detail::othersHeard(heard, "LABGRP", "ours", "Wispel").empty());
    heard.push_back({"OTHER", "PC9", "", 1});
    auto others = mpr::detail::othersHeard(heard, "LABGRP", "OURS", "Wispel");
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].name, "PC9");
    EXPECT_EQ(others[1].name, "OURS");

    // The masters' entries come first and win over heard ones of the same name, comment included.
    // Case is ignored beyond ASCII: the second pair is one word in upper and lower case in CP1251,
    // its bytes 0x20 apart. Two and three entries with two duplicates leave three.
    auto j = mpr::detail::joined({{"PEERB", "master's"}, {"\xCF\xC5\xD2\xDF", ""}},
                               {{"peerb", "heard"}, {"\xEF\xE5\xF2\xFF", ""}, {"NEW", ""}});
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].comment, "master's");
    EXPECT_EQ(j[2].name, "NEW");
}

// A flood of groups from one address gives a pass its first few only, after
// the first group of every other address.
TEST(MprSources, HeardGroupsAreBoundedPerSourceAndTakenInTurns) {
    std::vector<HeardComputer> heard;
    for (int g = 0; g < 1100; ++g)
        heard.push_back({"FAKE" + std::to_string(g), "F" + std::to_string(g), "", 1, kFlooder});
    heard.push_back({"LABGRP", "REAL1", "", 1, kReal + 1});
    heard.push_back({"labgrp", "REAL2", "", 1, kReal + 2}); // the same group, once
    heard.push_back({"\x8f\x8a", "REAL3", "", 1, kReal + 3});
    heard.push_back({"\x8f\x8a", "REAL4", "", 1, kReal + 3});
    heard.push_back({"SECOND", "REAL4", "", 1, kReal + 3});
    auto groups = mpr::detail::heardGroups(heard);
    std::vector<std::string> names;
    for (const auto& g : groups)
        names.push_back(g.name);
    // Sources in address order, first groups first; the ANSI page's "ПК".
    const std::vector<std::string> expected = {"LABGRP", "\xcf\xca", "FAKE0", "SECOND",
                                               "FAKE1",  "FAKE2",    "FAKE3"};
    EXPECT_EQ(names, expected);
}

} // namespace
