// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/ascii.h"
#include "winapi/ascii_qt.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using namespace std::string_literals;

// Names are compared on the wire with A..Z folded only: OEM and ANSI
// Cyrillic bytes and other characters must come through as they are,
// whatever the C locale says.
TEST(Ascii, FoldsTheLatinLettersOnly) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    EXPECT_EQ(ascii::upper("\\mailslot\\messngr az@[`{"s), "\\MAILSLOT\\MESSNGR AZ@[`{");
    EXPECT_EQ(ascii::lower("NETAPI32.DLL AZ@[`{"s), "netapi32.dll az@[`{");
    const std::string cyrillic = "\xa0\xe0\x80\xc0\xe0\xff"; // а р А in CP866, А а я in CP1251
    EXPECT_EQ(ascii::upper(cyrillic), cyrillic);
    EXPECT_EQ(ascii::lower(cyrillic), cyrillic);
    EXPECT_EQ(ascii::upper(u'\u0430'), u'\u0430');
    EXPECT_EQ(ascii::lower(u'\u0410'), u'\u0410');
    EXPECT_EQ(ascii::upper(u'q'), u'Q');
    EXPECT_EQ(ascii::lower(u'Q'), u'q');
    EXPECT_EQ(asciiUpper(QStringLiteral("pc-вася-Ё")), QStringLiteral("PC-вася-Ё"));
    EXPECT_EQ(asciiLower(QStringLiteral("PC-ВАСЯ")), QStringLiteral("pc-ВАСЯ"));
    EXPECT_TRUE(sameUpToLatinCase(QStringLiteral("pc-Вася"), QStringLiteral("PC-Вася")));
    EXPECT_FALSE(sameUpToLatinCase(QStringLiteral("pc-Вася"), QStringLiteral("PC-вася")));
    EXPECT_FALSE(sameUpToLatinCase(QStringLiteral("pc"), QStringLiteral("PC1")));
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Ascii, ComparesWithoutLatinCase) {
    struct Case {
        std::string a, b;
        bool equal, prefix;
    } cases[] = {
        {"\\\\.\\MailSlot\\x", "\\\\.\\mailslot\\", false, true},
        {"MESSNGR", "messngr", true, true},
        {"mess", "messngr", false, false},
        {"\xe0", "\xc0", false, false}, // я and Я in CP1251 stay apart
        {"", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(ascii::equalNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(ascii::startsWithNoCase(c.a, c.b), c.prefix);
    }
}

} // namespace
