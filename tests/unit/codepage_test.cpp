#include "winapi/codepage.h"

#include <gtest/gtest.h>

using codepage::Page;

TEST(Codepage, CyrillicRoundTripsThroughBothPages) {
    const std::string word = "Привет";
    std::string ansi = codepage::fromUtf8(word, Page::Ansi);
    std::string oem = codepage::fromUtf8(word, Page::Oem);
    EXPECT_EQ(ansi, "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(oem, "\x8F\xE0\xA8\xA2\xA5\xE2");
    EXPECT_EQ(codepage::ansiToOem(ansi), oem);
    EXPECT_EQ(codepage::oemToAnsi(oem), ansi);
    EXPECT_EQ(codepage::toUtf8(oem, Page::Oem), word);
    EXPECT_EQ(codepage::toUtf16(ansi, Page::Ansi), u"Привет");
    EXPECT_EQ(codepage::fromUtf16(u"Привет", Page::Ansi), ansi);
}

TEST(Codepage, UnrepresentableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(codepage::fromUtf8("a\xE2\x82\xACz", Page::Oem), "a?z"); // euro sign
    EXPECT_EQ(codepage::fromUtf8("a\xFFz", Page::Ansi), "a?z");        // broken UTF-8
    EXPECT_EQ(codepage::fromUtf16(u"x\U0001F600y", Page::Ansi), "x?y");
}

TEST(Codepage, UpperCasesLatinAndCyrillic) {
    std::string oem = codepage::fromUtf8("вася-pc", Page::Oem);
    EXPECT_EQ(codepage::toUtf8(codepage::upper(oem, Page::Oem), Page::Oem), "ВАСЯ-PC");
}
