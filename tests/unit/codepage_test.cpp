#include "winapi/codepage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
    // A sequence cut short leaves nothing behind for the next conversion.
    EXPECT_EQ(codepage::fromUtf8("ab\xD0", Page::Ansi), "ab?");
    EXPECT_EQ(codepage::fromUtf8("\xBF!", Page::Ansi), "?!");
}

// Converters are kept open per thread: threads converting at once each get
// their own text back.
TEST(Codepage, ThreadsConvertAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const std::string word = t % 2 ? "Привет" : "Сообщение";
            for (int i = 0; i < 500; ++i) {
                const Page page = i % 2 ? Page::Ansi : Page::Oem;
                if (codepage::toUtf8(codepage::fromUtf8(word, page), page) != word)
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(Codepage, UpperCasesLatinAndCyrillic) {
    std::string oem = codepage::fromUtf8("вася-pc", Page::Oem);
    EXPECT_EQ(codepage::toUtf8(codepage::upper(oem, Page::Oem), Page::Oem), "ВАСЯ-PC");
}
