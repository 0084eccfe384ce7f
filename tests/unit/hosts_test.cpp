// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Hosts.h"
#include "support/case_names.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The defaults are those the parser gives to missing fields, so host("PC1") is what the bare line
// "PC1" must read as.
FavoriteHost host(QString name, QString ip = {}, bool shown = true, std::uint32_t color = 0,
                  std::uint8_t level = 2, QString alias = {}) {
    return {name, ip, shown, color, level, alias};
}

struct LineCase {
    const char* name;
    const char* line;
    FavoriteHost expected;
};

// GoogleTest finds this by argument type and prints the case as its name and line instead of raw
// bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name << " (\"" << c.line << "\")";
}

class HostLineFields : public testing::TestWithParam<LineCase> {};

TEST_P(HostLineFields, ReadsEveryFieldByItsRule) {
    const LineCase& c = GetParam();
    EXPECT_EQ(ParseHostLine(QString::fromUtf8(c.line)), c.expected) << c.line;
}

// The level is cut to its low byte: 258 gives 2 and -1 gives 255. Blanks inside it are dropped, so
// "3 0" is 30, and a word gives the default 2. A colour that is no hex number or has nine digits
// becomes 0. Shown is compared as text: "0" hides even with blanks around it, while "00" shows.
// Only the alias keeps its blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostLineFields,
    testing::Values(
        LineCase{"NameOnly", "PC1", host("PC1")},
        LineCase{"BlankSeparatesNameAndAddress", " \tPC1 192.168.0.7\t",
                 host("PC1", "192.168.0.7")},
        LineCase{"BlanksAroundEveryField", "PC1 ; 192. 168.0.7 ;0;FF0000;1; Boss ;",
                 host("PC1", "192.168.0.7", false, 0xFF0000, 1, " Boss ")},
        LineCase{"SystemColour", "PC1;;1;80000008;2;;", host("PC1", {}, true, 0x80000008)},
        LineCase{"BadColourAndLevelCutToAByte", "PC1;;1;xyz;258;;", host("PC1", {}, true, 0, 2)},
        LineCase{"OverlongColourAndNegativeLevel", "PC1;;1;123456789;-1;;",
                 host("PC1", {}, true, 0, 255)},
        LineCase{"PaddedColourAndHexLevel", "PC1;;1; ff ;$10;;", host("PC1", {}, true, 0xFF, 16)},
        LineCase{"BlankInsideTheLevel", "PC1;;1;0;3 0;;", host("PC1", {}, true, 0, 30)},
        LineCase{"WordForALevel", "PC1;;1;0;two;;", host("PC1", {}, true, 0, 2)},
        LineCase{"ShownUnlessZero", "PC1;;00;0;2;;", host("PC1", {}, true)},
        LineCase{"ZeroWithBlanksHides", "PC1;; 0 ;0;2;;", host("PC1", {}, false)},
        LineCase{"MissingFieldsKeepDefaults", "PC1;1.2.3.4", host("PC1", "1.2.3.4")},
        LineCase{"ExtraFieldsIgnored", "PC1;;1;0;2;Alias;extra;fields;",
                 host("PC1", {}, true, 0, 2, "Alias")},
        LineCase{"CyrillicNameAndAddress", "Вася Пупкин", host("Вася", "Пупкин")}),
    testsupport::CaseName());

TEST(HostLine, WritesSixTerminatedFields) {
    // Each field ends with a semicolon, the last one too, and the colour takes eight hex digits
    // even when it is 0.
    EXPECT_EQ(FormatHostLine(host("PC1")), "PC1;;1;00000000;2;;");
    EXPECT_EQ(FormatHostLine(host("PC2", "10.0.0.2", false, 0x80000008, 1, " Boss ")),
              "PC2;10.0.0.2;0;80000008;1; Boss ;");
    const FavoriteHost h = host("PC3", "1.2.3.4", false, 0xABCDEF, 3, "Шеф");
    EXPECT_EQ(ParseHostLine(FormatHostLine(h)), h);
}

TEST(HostFile, WindowsFileLoadsAndSavesBackByteForByte) {
    const std::string path = testsupport::fixturePath("hosts/cp1251.hst");
    const auto hosts = readHostFile(QString::fromStdString(path));
    ASSERT_TRUE(hosts);
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(hosts->size(), 6);
    EXPECT_EQ((*hosts)[0], host("БУХГАЛТЕРИЯ", "192.168.0.10", true, 0xFF, 2, "Главбух"));
    EXPECT_EQ((*hosts)[1], host("Склад", {}, false, 0x8000));
    EXPECT_EQ((*hosts)[2].Alias, "Офис на Ленина");

    // Same name in other letter case: both stay, the first is found.
    EXPECT_EQ(FindHost(*hosts, "PC1"), 4);
    EXPECT_EQ(FindHost(*hosts, "pc1"), 4);

    QTemporaryDir dir;
    const QString out = dir.filePath("wispel.hst");
    ASSERT_EQ(writeHostFile(out, *hosts), HostSaveResult::Saved);
    // Comparing bytes covers what comparing hosts would miss: the encoding, the line ends and the
    // zeros in front of a colour.
    EXPECT_EQ(testsupport::readFile(out.toStdString()), testsupport::readFile(path));
    // The listing also shows that saving left no second file beside the saved one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"wispel.hst"});
}

TEST(HostFile, ReadsLfAndCrLfLinesAndSkipsBlankOnes) {
    const auto hosts =
        readHostFile(QString::fromStdString(testsupport::fixturePath("hosts/mixed_endings.hst")));
    ASSERT_TRUE(hosts);
    ASSERT_EQ(hosts->size(), 4);
    EXPECT_EQ((*hosts)[0], host("PC1"));
    EXPECT_EQ((*hosts)[1], host("PC2", "192.168.0.2"));
    EXPECT_EQ((*hosts)[2], host("PC3", {}, false));
    EXPECT_EQ((*hosts)[3], host("PC4"));
}

TEST(HostFile, MissingFileAndFailedSaves) {
    QTemporaryDir dir;
    // A missing file gives no list at all, which the caller can tell from a file with no hosts.
    EXPECT_FALSE(readHostFile(dir.filePath("none.hst")));
    EXPECT_EQ(writeHostFile(dir.filePath("no/such/dir/wispel.hst"), {host("PC1")}),
              HostSaveResult::NotCreated);

    // The replacement cannot land: the old entry stays and no temporary is left.
    ASSERT_TRUE(QDir(dir.path()).mkdir("wispel.hst"));
    EXPECT_EQ(writeHostFile(dir.filePath("wispel.hst"), {host("PC1")}),
              HostSaveResult::WriteFailed);
    EXPECT_TRUE(QFileInfo(dir.filePath("wispel.hst")).isDir());
    // QDir::Files leaves the directory itself out, so an empty listing means no stray file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});

    // A read-only file is not replaced behind the user's back.
    const QString readOnly = dir.filePath("readonly.hst");
    ASSERT_EQ(writeHostFile(readOnly, {host("PC1")}), HostSaveResult::Saved);
    // Renaming over a file needs write permission on the folder, not on the file. The save
    // therefore has to look at the file's own permission, or the replacement would go through.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
    EXPECT_EQ(writeHostFile(readOnly, {host("PC2")}), HostSaveResult::WriteFailed);
    EXPECT_EQ(testsupport::readFile(readOnly.toStdString()), "PC1;;1;00000000;2;;\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"readonly.hst"});
}

TEST(HostFile, AnOversizedFileIsNotRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("wispel.hst");
    std::string line = "PC1;;1;00000000;2;;\r\n";
    std::string bytes;
    // Whole lines of 21 bytes are added while they fit, so the file ends at most 20 bytes short of
    // the limit and one more line takes it over.
    while (bytes.size() + line.size() <= MaxHostFileBytes)
        bytes += line;
    {
        // The inner block closes the file, so its bytes are on disk before they are read back.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // Starting from Failed proves that the call itself sets Read.
    vcl::ReadState state = vcl::ReadState::Failed;
    auto read = readHostFile(path, &state);
    EXPECT_EQ(state, vcl::ReadState::Read);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), qsizetype(bytes.size() / line.size()));

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(line.data(), qint64(line.size()));
    }
    // The empty result alone would look like a missing file; the state tells the two apart.
    EXPECT_FALSE(readHostFile(path, &state));
    EXPECT_EQ(state, vcl::ReadState::TooLarge);
}

TEST(HostLookup, FindHostFoldsOnlyLatinLetters) {
    const THostList hosts{host("PC1"), host("Вася", "192.168.0.7"), host("srv", "abc")};
    // Names match in either Latin case, but "ВАСЯ" does not find "Вася". The sought text is
    // upper-cased while a stored address is taken as it is: "abc" misses the address "abc", though
    // in the next test "pc3" finds the address "PC3".
    struct {
        const char* text;
        int index;
    } cases[] = {{"PC1", 0},   {"pc1", 0},         {"Pc1", 0}, {"Вася", 1}, {"ВАСЯ", -1},
                 {"вася", -1}, {"192.168.0.7", 1}, {"SRV", 2}, {"abc", -1}, {"", -1}};
    // One index serves all the cases, so later lookups run on a table that is already built.
    HostIndex index;
    for (const auto& c : cases) {
        EXPECT_EQ(FindHost(hosts, QString::fromUtf8(c.text)), c.index) << c.text;
        EXPECT_EQ(index.find(hosts, QString::fromUtf8(c.text)), c.index) << c.text;
    }
    // The comparison without copies must agree with comparing upper-cased copies; "pc" against
    // "PC1" covers a mere prefix.
    for (const auto& c : cases)
        for (const char* other : {"PC1", "Вася", "SRV", "pc", ""})
            EXPECT_EQ(sameUpToLatinCase(QString::fromUtf8(c.text), QString::fromUtf8(other)),
                      asciiUpper(QString::fromUtf8(c.text)) == asciiUpper(QString::fromUtf8(other)))
                << c.text << " / " << other;
    EXPECT_EQ(FindHost({}, "PC1"), -1);
    // This host has an empty address, which an empty search text must not match.
    EXPECT_EQ(FindHost({host("PC1")}, ""), -1);
    // The index was last used on another list, and nothing of that list may show in the answer.
    EXPECT_EQ(index.find({}, "PC1"), -1);
    EXPECT_EQ(index.find({host("PC1")}, ""), -1);
}

// The index answers as FindHost does after every kind of change to the list
// it was built on, without being told of the change.
TEST(HostLookup, IndexFollowsTheListItWasBuiltOn) {
    // Names and addresses overlap on purpose: "PC1" and "pc1" differ only in case, and "PC3" is
    // the address of host 2 and the name of host 3.
    THostList hosts{host("PC1"), host("pc1", "10.0.0.1"), host("SRV", "PC3"), host("PC3")};
    HostIndex index;
    // Runs after each change and compares the index with the plain search; the step's name goes
    // into the failure message.
    auto same = [&](const char* step) {
        for (const char* text : {"PC1", "pc1", "10.0.0.1", "pc3", "PC3", "SRV", "NEW", "PC9"})
            EXPECT_EQ(index.find(hosts, text), FindHost(hosts, text)) << step << ": " << text;
    };
    same("built");
    EXPECT_EQ(index.find(hosts, "pc3"), 2); // the address of an earlier host comes first
    // A write access that changes nothing costs no new table.
    const std::uint64_t builds = index.builds();
    // Shown is already true for all four hosts, so the loop opens the list for writing but leaves
    // its content equal.
    for (FavoriteHost& h : hosts)
        h.Shown = true;
    same("touched");
    EXPECT_EQ(index.builds(), builds);
    hosts[0].Name = QStringLiteral("PC9");
    same("renamed");
    // With host 0 now called PC9, the name falls to host 1, which stood hidden behind it.
    EXPECT_EQ(index.find(hosts, "pc1"), 1);
    hosts.append(host("new"));
    same("added");
    // Without SRV, "pc3" still gives 2, but now by the name of the host that moved up; "NEW" moves
    // from 4 to 3.
    hosts.removeAt(2);
    same("removed");
    hosts[1].IP.clear();
    same("address cleared");
    const THostList copy = hosts;
    hosts = THostList{host("NEW", "PC1")};
    same("replaced");
    hosts = copy;
    same("replaced back");
    hosts.clear();
    same("cleared");
}

TEST(HostLookup, AddHostShowsExistingOrAppends) {
    THostList hosts{host("PC1", {}, false, 0x123, 2, "Boss")};
    // The name matches without regard to Latin case. The existing entry is only shown again: its
    // spelling, colour, level and alias win over the new ones.
    auto r = addHostToList(hosts, host("pc1", {}, true, 0, 3, "pc1"));
    EXPECT_TRUE(r.existed);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(hosts[0], host("PC1", {}, true, 0x123, 2, "Boss"));

    // This host of level 0 is stored under the name "*", and the name it came with lives on in the
    // alias.
    r = addHostToList(hosts, host("Провайдер", {}, true, 0, 0, "Провайдер"));
    EXPECT_FALSE(r.existed);
    EXPECT_EQ(hosts[r.index], host("*", {}, true, 0, 0, "Провайдер"));
    // The stored "*" is matched like any other name, even though the level differs, so the list
    // stays at two.
    r = addHostToList(hosts, host("*", {}, true, 0, 2));
    EXPECT_TRUE(r.existed);
    EXPECT_EQ(hosts.size(), 2);
}

} // namespace
