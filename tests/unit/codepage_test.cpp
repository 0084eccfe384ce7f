// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/codepage.h"
#include "winapi/codepage_bestfit.h"
#include "winapi/codepage_codec.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using codepage::Codec;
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

// The tables are made by whichever thread converts first: threads converting
// at once each get their own text back.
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

// The characters outside the page are looked up on the first one met; threads
// meeting theirs at once on new tables all get iconv's answer: a tag
// character dropped, a character the page lacks as '?'.
TEST(Codepage, ThreadsMeetCharactersOutsideThePageAtOnce) {
    for (const char* page : {"CP1251", "CP866"}) {
        SCOPED_TRACE(page);
        const std::string text = "Жz\xF3\xA0\x81\x81\xE4\xB8\x80\xE2\x80\x94"; // U+E0041, 一, —
        const std::string want = Codec(page, Codec::Use::Iconv).fromUtf8(text);
        for (int round = 0; round < 4; ++round) {
            Codec tables(page);
            std::vector<std::thread> threads;
            std::atomic<int> wrong{0};
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&] {
                    if (tables.fromUtf8(text) != want)
                        ++wrong;
                });
            for (std::thread& t : threads)
                t.join();
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Codepage, UpperCasesLatinAndCyrillic) {
    std::string oem = codepage::fromUtf8("вася-pc", Page::Oem);
    EXPECT_EQ(codepage::toUtf8(codepage::upper(oem, Page::Oem), Page::Oem), "ВАСЯ-PC");
}

namespace {

std::string hex(std::string_view s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

} // namespace

// The tables give what iconv gives, byte for byte: every byte of the page,
// every character of Unicode (the '?' of a character the page lacks, the
// characters iconv drops), and the other page's bytes.
TEST(Codepage, TablesConvertAsIconvDoes) {
    for (const char* page : {"CP1251", "CP866"}) {
        SCOPED_TRACE(page);
        Codec tables(page), iconv(page, Codec::Use::Iconv);
        ASSERT_TRUE(tables.tables());
        ASSERT_FALSE(iconv.tables());

        std::string all;
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        EXPECT_EQ(tables.toUtf8(all), iconv.toUtf8(all));
        EXPECT_EQ(tables.toUtf16(all), iconv.toUtf16(all));
        for (const char* other : {"CP1251", "CP866"}) {
            Codec target(other), targetIconv(other, Codec::Use::Iconv);
            EXPECT_EQ(tables.into(target, all), iconv.into(targetIconv, all)) << other;
        }

        // In runs of characters, so that iconv is not slowed down by long
        // inputs full of characters it refuses.
        int wrong = 0;
        for (char32_t first = 0; first < 0x110000 && wrong < 5; first += 64) {
            // Qt's encoders make the inputs, apart from the code under test.
            std::u32string run;
            for (char32_t c = first; c < first + 64; ++c)
                if (c < 0xD800 || c >= 0xE000)
                    run += c;
            const QString text = QString::fromUcs4(run.data(), qsizetype(run.size()));
            const std::string utf8 = text.toStdString();
            const std::u16string utf16 = text.toStdU16String();
            std::string want = iconv.fromUtf8(utf8);
            if (tables.fromUtf8(utf8) != want || tables.fromUtf16(utf16) != want) {
                ADD_FAILURE() << "characters from U+" << std::hex << unsigned(first);
                ++wrong;
            }
        }
    }
}

// A broken UTF-8 sequence is one '?' for the bytes its first byte announces,
// as iconv's path steps over it: every first byte with continuations cut,
// wrong, overlong, surrogate or past U+10FFFF, inside a text and at its end.
TEST(Codepage, BrokenUtf8AsIconvReadsIt) {
    Codec tables("CP1251"), iconv("CP1251", Codec::Use::Iconv);
    const unsigned char next[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                  0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    std::vector<std::string> cases;
    for (int lead = 0x80; lead < 0x100; ++lead) {
        const std::string l(1, static_cast<char>(lead));
        cases.push_back(l);
        for (unsigned char a : next) {
            cases.push_back(l + char(a));
            for (unsigned char b : next) {
                cases.push_back(l + char(a) + char(b));
                for (unsigned char c : next)
                    cases.push_back(l + char(a) + char(b) + char(c));
            }
        }
    }
    int wrong = 0;
    for (const std::string& s : cases) {
        for (const std::string& text : {s, "\xD0\x96" + s + "z"}) {
            if (tables.fromUtf8(text) != iconv.fromUtf8(text) && ++wrong < 10)
                ADD_FAILURE() << hex(text) << "-> " << hex(tables.fromUtf8(text)) << "instead of "
                              << hex(iconv.fromUtf8(text));
        }
    }
    EXPECT_EQ(wrong, 0);
    // A cut sequence swallows what its first byte announced.
    EXPECT_EQ(tables.fromUtf8("\xD0z!"), "?!");
    EXPECT_EQ(tables.fromUtf8("\xC0\x80z"), "?z"); // overlong NUL
}

TEST(Codepage, BrokenUtf16AsIconvReadsIt) {
    Codec tables("CP1251"), iconv("CP1251", Codec::Use::Iconv);
    const std::u16string cases[] = {
        u"a\xD800",        u"\xD800z!", u"\xDC00z", u"\xDBFF\xDFFFz", u"\xD83D\xDE00z",
        u"\xDC00\xD800z", u"\xFEFF\xFFFE\xFFFFz",
    };
    for (const std::u16string& s : cases)
        EXPECT_EQ(tables.fromUtf16(s), iconv.fromUtf16(s)) << hex(std::string(
            reinterpret_cast<const char*>(s.data()), s.size() * 2));
    EXPECT_EQ(tables.fromUtf16(u"\xD800z!"), "?!");
    EXPECT_EQ(tables.fromUtf16(u"\xDC00z"), "?z");
}

// Only a page whose every byte stands alone goes into tables; the others
// still convert, through iconv.
TEST(Codepage, PagesThatAreNotSingleByteStayWithIconv) {
    const struct {
        const char* page;
        bool tables;
    } pages[] = {
        {"ISO-8859-5", true}, {"CP437", true},   {"UTF-8", false},
        {"SHIFT_JIS", false}, {"UTF-7", false},  {"CP1255", false}, // holds letters back for marks
        {"UTF-16LE", false},
    };
    for (const auto& p : pages)
        EXPECT_EQ(Codec(p.page).tables(), p.tables) << p.page;

    Codec sjis("SHIFT_JIS");
    EXPECT_EQ(sjis.toUtf8(sjis.fromUtf8("日本 ok")), "日本 ok");
    EXPECT_EQ(sjis.fromUtf8("\xD0\x96"), "\x84\x47"); // Cyrillic Ж is in JIS
    EXPECT_THROW(Codec("NO-SUCH-PAGE").toUtf8("a"), std::runtime_error);
}

// Typography a page lacks goes in its plain form, per page: CP1251 holds the
// dashes, « », the curly quotes and "…", CP866 none of them; both hold the
// no-break space. What has no plain form still becomes '?'.
TEST(Codepage, MessageTypographyInPlainFormWherePageLacksIt) {
    struct Case {
        const char16_t* text;
        const char* ansi; // UTF-8 of what the ANSI page reads back
        const char* oem;
    } cases[] = {
        {u"— «ёлочки» …", "— «ёлочки» …", "- \"ёлочки\" ..."},
        {u"“a” ‘b’ „c“", "“a” ‘b’ „c“", "\"a\" 'b' \"c\""},
        {u"1–2 x−y a‑b", "1–2 x-y a-b", "1-2 x-y a-b"},
        {u"a\u00A0b\u202Fc\u2009d", "a\u00A0b c d", "a\u00A0b c d"},
        {u"‹›′″", "‹›'\"", "<>'\""},
        {u"☺€", "?€", "??"},
        {u"Привет, мир!", "Привет, мир!", "Привет, мир!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansi);
        const std::string ansi = codepage::messageFromUtf16(c.text, Page::Ansi);
        EXPECT_EQ(codepage::toUtf8(ansi, Page::Ansi), c.ansi);
        EXPECT_EQ(codepage::toUtf8(codepage::messageAnsiToOem(ansi), Page::Oem), c.oem);
    }
    // Straight into the OEM page, as Net Send puts its text.
    EXPECT_EQ(codepage::messageFromUtf16(u"— «a» …", Page::Oem), "- \"a\" ...");
    // Names and files are converted as they are.
    EXPECT_EQ(codepage::fromUtf16(u"a…", Page::Oem), "a?");
}
