// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/netbios/name.h"

#include <gtest/gtest.h>

using netbios::Name;

namespace {

std::string hexless(const std::string& wire) {
    // Leaves out the length byte in front and the zero at the end, so the letters can be compared
    // with the vectors.
    return wire.substr(1, 32);
}

// A byte becomes two letters, one for each half, counted from 'A': 'F' is 0x46 and gives "EG", a
// space 0x20 gives "CA", the suffix 0x03 gives "AD". The wildcard is '*', 0x2A or "CK", followed
// by zeros.
TEST(NetbiosName, FirstLevelEncodingMatchesKnownVectors) {
    struct Case {
        Name name;
        std::string encoded;
    } cases[] = {
        // The example of the name service standard: "FRED" padded with spaces.
        {Name::fromOem("FRED", 0x20), "EGFCEFEECACACACACACACACACACACACA"},
        {Name::fromOem("PEERB", 0x03), "FAEFEFFCECCACACACACACACACACACAAD"},
        {Name::fromOem("sendera", 0x00), "FDEFEOEEEFFCEBCACACACACACACACAAA"},
        {Name::wildcard(), "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    };
    for (const Case& c : cases) {
        std::string wire = netbios::encodeName(c.name);
        // One length byte, 32 letters for 16 bytes, and the zero that ends the name.
        ASSERT_EQ(wire.size(), 34u) << c.encoded;
        EXPECT_EQ(wire[0], 32);
        EXPECT_EQ(hexless(wire), c.encoded);
        EXPECT_EQ(wire[33], 0);
        std::size_t at = 0;
        auto back = netbios::decodeName(wire, at);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.name);
        // Decoding moves the position past the closing zero, to where the next field of a packet
        // would start.
        EXPECT_EQ(at, 34u);
    }
}

TEST(NetbiosName, OemUpperCaseCyrillicAndTruncation) {
    // "вася" in CP866 becomes "ВАСЯ"; names longer than 15 bytes are cut.
    Name n = Name::fromOem("\xa2\xa0\xe1\xef", 0x03);
    EXPECT_EQ(n.oem(), "\x82\x80\x91\x9f");
    // 20 letters are cut to the first 15; the sixteenth byte is kept for the suffix.
    EXPECT_EQ(Name::fromOem("ABCDEFGHIJKLMNOPQRST", 0).oem(), "ABCDEFGHIJKLMNO");
    // ANSI (CP1251) "вася" arrives as the same OEM bytes.
    EXPECT_EQ(Name::fromAnsi("\xe2\xe0\xf1\xff", 0x03), n);
    EXPECT_EQ(n.toString(), "\x82\x80\x91\x9f<03>");
    EXPECT_TRUE(Name::fromOem("peerb", 3).sameAs(Name::fromOem("PEERB", 3)));
    Name lower = Name::fromOem("PEERB", 3);
    // fromOem already turns letters to upper case, so a small letter has to be written into the
    // raw bytes to show that sameAs itself ignores case.
    lower.raw[0] = 'p';
    EXPECT_TRUE(lower.sameAs(Name::fromOem("PEERB", 3)));
    // The suffix is part of the name: equal letters with <03> and <00> are two names.
    EXPECT_FALSE(lower.sameAs(Name::fromOem("PEERB", 0)));
}

TEST(NetbiosName, ScopeIsWrittenAndSkipped) {
    std::string wire = netbios::encodeName(Name::fromOem("PEERB", 3), "corp.example");
    // The scope adds a length byte and the text for each part: 1 + 4 for corp and 1 + 7 for
    // example, 47 bytes in all.
    EXPECT_EQ(wire.size(), 34u + 5 + 8);
    // Further bytes follow as they would in a packet; decoding has to stop at 47.
    std::string packet = wire + "tail";
    std::size_t at = 0;
    auto n = netbios::decodeName(packet, at);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->oem(), "PEERB");
    EXPECT_EQ(at, wire.size());
}

TEST(NetbiosName, MalformedEncodingsAreRefused) {
    std::string good = netbios::encodeName(Name::fromOem("PEERB", 3));
    std::string badLetter = good;
    // The letters run from A to P, sixteen values for half a byte, so Q stands for none.
    badLetter[5] = 'Q';
    std::string shortLabel = good;
    shortLabel[0] = 31;
    // A compression pointer in place of a name is refused here.
    std::string pointer = std::string("\xC0\x0C", 2);
    // The last label claims 0x3f, 63 bytes, but three follow. "abc" stands apart because a
    // hexadecimal escape would take in those letters too.
    std::string runaway = good.substr(0, 33) + "\x3f" + "abc";
    // Without the closing zero, so that scope labels can follow. Five labels of 1 + 63 bytes add
    // 320, more than the 255 a whole name may have.
    std::string longScope = good.substr(0, 33);
    for (int i = 0; i < 5; ++i)
        longScope += std::string(1, 63) + std::string(63, 'x');
    longScope += '\0';
    for (const std::string& bad :
         {std::string(), good.substr(0, 33), badLetter, shortLabel, pointer, runaway, longScope}) {
        std::size_t at = 0;
        EXPECT_FALSE(netbios::decodeName(bad, at));
        // A refused name leaves the position where it was.
        EXPECT_EQ(at, 0u);
    }
}

} // namespace
