// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TreeFile.h"
#include "network/UNet.h"
#include "network/UthNW.h"
#include "util/UUtils.h"

#include "support/case_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace {

// Pure rules of the network tree are checked here against tables of values: provider names,
// display names, progress, colours and sort order. The tree file is then tested as text in memory,
// with formatTreeFile and parseTreeFile as inverses, and on disk for its size bound and for
// replacement. The last tests time TScanState::Wait with a helper thread that changes a flag, with
// or without a notification. Parameterised cases carry their own names and are printed by PrintTo
// when they fail.
struct ProviderCase {
    const char* name;
    const char* provider;
    bool passes;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProviderCase; without it a failure would show raw bytes.
void PrintTo(const ProviderCase& c, std::ostream* os) {
    *os << c.name << " (\"" << c.provider << "\")";
}

class WindowsProvider : public testing::TestWithParam<ProviderCase> {};

// The words that count are "microsoft", "windows", "network" and "сеть". "сеть Windows" holds two
// and passes; "сеть Novell" holds one and fails.
TEST_P(WindowsProvider, TwoOfTheFourWordsMakeAWindowsNetwork) {
    EXPECT_EQ(IsWindowsNetworkProvider(QString::fromUtf8(GetParam().provider)), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsProvider,
    testing::Values(ProviderCase{"English", "Microsoft Windows Network", true},
                    ProviderCase{"EnglishCapitals", "MICROSOFT WINDOWS NETWORK", true},
                    ProviderCase{"WebClient", "Web Client Network", false},
                    ProviderCase{"NetWare", "NetWare Network", false},
                    // the capital С is not folded: only "microsoft" and "windows" count
                    ProviderCase{"Russian", "Сеть Microsoft Windows", true},
                    ProviderCase{"RussianNovell", "Сеть Novell", false},
                    ProviderCase{"RussianNovellLowerCase", "сеть Novell", false},
                    ProviderCase{"RussianWindowsLowerCase", "сеть Windows", true},
                    // each word counts once, wherever it stands
                    ProviderCase{"OneWordTwice", "network network", false},
                    ProviderCase{"WordsRunTogether", "MicrosoftNetwork", true},
                    ProviderCase{"Empty", "", false}),
    testsupport::CaseName());

// The fields are filled from the weakest to the strongest, so each assignment must take over from
// the one before. In the reverse order the later steps would prove nothing.
TEST(ProviderName, IsTheFirstNonEmptyField) {
    TNetRes r;
    r.Comment = "comment";
    EXPECT_EQ(ProviderName(r), "comment");
    r.LocalName = "local";
    EXPECT_EQ(ProviderName(r), "local");
    r.RemoteName = "remote";
    EXPECT_EQ(ProviderName(r), "remote");
    r.Provider = "provider";
    EXPECT_EQ(ProviderName(r), "provider");
}

// Two leading backslashes are dropped, then the first character is raised and the rest lowered,
// Latin letters only. In "ПК-SALES" the first letter is Cyrillic and stays, while SALES becomes
// sales. A single backslash is not a prefix: it counts as the first character, so SINGLE is
// lowered whole.
TEST(ComputerName, OnlyLatinLettersAreRecased) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\SERVER01", "Server01"},       {"\\\\pc-a", "Pc-a"},
        {"\\\\БУХГАЛТЕРИЯ", "БУХГАЛТЕРИЯ"}, {"\\\\ПК-SALES", "ПК-sales"},
        {"\\\\бухMIX", "бухmix"},           {"NOSLASH", "Noslash"},
        {"\\SINGLE", "\\single"},           {"\\\\", ""}};
    for (const auto& [remote, shown] : cases)
        EXPECT_EQ(ComputerDisplayName(QString::fromUtf8(remote)), QString::fromUtf8(shown))
            << remote;
}

TEST(NetNames, HostileNamesAreNotShown) {
    EXPECT_TRUE(IsShowableNetName("WORKGROUP"));
    EXPECT_TRUE(IsShowableNetName(QString::fromUtf8("Рабочая группа я")));
    EXPECT_TRUE(IsShowableNetName(QString(MaxNetNameLength, 'A')));
    // The NUL case is joined from a QChar because a C literal starting with NUL would be an empty
    // string, which is a case of its own. The length limit is inclusive: MaxNetNameLength
    // characters pass, one more does not.
    for (const QString& bad : {QString(), QString(" LEADING"), QString("TAB\tINSIDE"),
                               QString("LINE\r\nBREAK"), QString("BELL\x07"), QString("DEL\x7F"),
                               QString(QChar(0)) + "NUL", QString(MaxNetNameLength + 1, 'A')})
        EXPECT_FALSE(IsShowableNetName(bad)) << bad.toStdString();
}

// The value is 15 plus 85 * done / total, rounded. For 3 of 8 groups the share is 31.875, which
// becomes 32 and gives 47; a half goes to the even neighbour.
TEST(ScanProgress, FinishedGroupsShareEightyFiveHalvesToEven) {
    EXPECT_EQ(HostScanProgress(0, 4), 15);
    EXPECT_EQ(HostScanProgress(2, 4), 57); // 42.5 rounds to 42
    EXPECT_EQ(HostScanProgress(1, 2), 57);
    EXPECT_EQ(HostScanProgress(1, 3), 43); // 28.33
    EXPECT_EQ(HostScanProgress(3, 8), 47); // 31.875
    EXPECT_EQ(HostScanProgress(1, 8), 26); // 10.625
    EXPECT_EQ(HostScanProgress(4, 4), 100);
    // No groups at all count as a finished scan; the plain formula would divide zero by zero.
    EXPECT_EQ(HostScanProgress(0, 0), 100);
}

// All the values here fit one rule: a channel becomes the larger of 110 and itself plus 40, capped
// at 255. So 0 gives 110, 200 gives 240, and 215 reaches 255.
TEST(Colours, LightenRaisesEveryChannel) {
    EXPECT_EQ(LightenColor(0x000000), 0x6E6E6Eu);               // 110, 110, 110
    EXPECT_EQ(LightenColor(0x0000C8), 0x6E6EF0u);               // RGB(200, 0, 0) -> (240, 110, 110)
    EXPECT_EQ(LightenColor(0xFFD7D6), 0xFFFFFEu);               // 214 -> 254, 215 and 255 -> 255
    // 0x56 is 86 and becomes 126 (0x7E); 0x34 and 0x12 stay below 110 even with 40 added, so both
    // become 0x6E. The top byte is dropped.
    EXPECT_EQ(LightenColor(0xFF000000u | 0x123456), 0x6E6E7Eu); // no bits above the colour
}

// Case decides only between names whose letters are the same, so "ALPHA" still precedes "beta".
// Digits come before letters, and Cyrillic follows Latin.
TEST(NetTextOrder, LettersFirstThenLowerBeforeUpper) {
    QStringList names{"beta", "Alpha", "alpha", "BETA", "Гамма", "10", "ALPHA"};
    std::stable_sort(names.begin(), names.end(), NetTextLess);
    EXPECT_EQ(names, (QStringList{"10", "alpha", "Alpha", "ALPHA", "beta", "BETA", "Гамма"}));
}

// --- the tree file ---

std::string bytes(const char* text) {
    // Stops at the first NUL, so a file text that contains one is built with an explicit length
    // instead.
    return text;
}

TEST(TreeFile, WritesOneTabPerLevelAndCrLf) {
    const TreeLines tree{{0, "Microsoft Windows Network"},
                         {1, "WORKGROUP"},
                         {2, "Pc1"},
                         {2, "Pc2"},
                         {1, QString::fromUtf8("БУХГАЛТЕРИЯ")},
                         {2, QString::fromUtf8("Главбух")}};
    const std::string file = formatTreeFile(tree);
    // The file holds Windows-1251, one byte per Cyrillic letter: \xC1 is Б and \xDF is Я. The line
    // end follows the last node too.
    EXPECT_EQ(file, "Microsoft Windows Network\r\n\tWORKGROUP\r\n\t\tPc1\r\n\t\tPc2\r\n"
                    "\t\xC1\xD3\xD5\xC3\xC0\xCB\xD2\xC5\xD0\xC8\xDF\r\n"
                    "\t\t\xC3\xEB\xE0\xE2\xE1\xF3\xF5\r\n");
    EXPECT_EQ(parseTreeFile(file), tree);
    EXPECT_EQ(formatTreeFile({}), "");
    EXPECT_TRUE(parseTreeFile("").isEmpty());
}

// `file` is a std::string, not a pointer, so that it can carry a NUL; `nodes` lists the expected
// level and text of each line in file order.
struct ReadCase {
    const char* name;
    std::string file;
    TreeLines nodes;
};

// PrintToString escapes control characters, so tabs, line ends and NULs are visible in a failure
// message.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name << " (" << testing::PrintToString(c.file) << ")";
}

class TreeFileRead : public testing::TestWithParam<ReadCase> {};

// A line may go one level deeper than the node before it, or back to any shallower level. A jump
// of two levels ends the reading: in "DeeperJumpEndsTheReading" D is lost as well, though its own
// indent would fit.
TEST_P(TreeFileRead, ReadsWhatTheFormatAllows) {
    EXPECT_EQ(parseTreeFile(GetParam().file), GetParam().nodes);
}

// Explicit lengths count the bytes after the escapes are resolved and must follow any edit of the
// text. The 5 in "BytesOfThePageAreText" leaves out the last line end, so that line is read
// unterminated. There \xFF is я, and \x98, which the page does not assign, becomes '?'.
INSTANTIATE_TEST_SUITE_P(
    Files, TreeFileRead,
    testing::Values(
        ReadCase{"SpacesForTabs",
                 bytes("Net\n G\n  PC1\n  PC2\n G2\n"),
                 {{0, "Net"}, {1, "G"}, {2, "PC1"}, {2, "PC2"}, {1, "G2"}}},
        ReadCase{"MixedLineEnds",
                 bytes("Net\r\tG\r\n\t\tPC\n\tH"),
                 {{0, "Net"}, {1, "G"}, {2, "PC"}, {1, "H"}}},
        ReadCase{
            "FirstLineIsARootWhateverItsIndent", bytes("\t\tNet\n\tG\n"), {{0, "Net"}, {1, "G"}}},
        ReadCase{"ShallowerGoesBackToTheAncestor",
                 bytes("A\n\tB\n\t\tC\nD\n\tE\n"),
                 {{0, "A"}, {1, "B"}, {2, "C"}, {0, "D"}, {1, "E"}}},
        ReadCase{"DeeperJumpEndsTheReading", bytes("A\n\tB\n\t\t\tC\n\tD\n"), {{0, "A"}, {1, "B"}}},
        ReadCase{"BlankLinesAreSkipped", bytes("A\n\n\t\n\tB\n"), {{0, "A"}, {1, "B"}}},
        ReadCase{"TrailingBlankStays", bytes("A\n\tB C \n"), {{0, "A"}, {1, "B C "}}},
        ReadCase{"BytesOfThePageAreText",
                 std::string("A\n\t\xFF\x98\n", 5),
                 {{0, "A"}, {1, QString::fromUtf8("я?")}}},
        // Control characters: the node goes with its subtree, the rest stays.
        ReadCase{"InnerTabDropsTheNode", bytes("A\n\tB\tC\n\t\tPC1\n\tD\n"), {{0, "A"}, {1, "D"}}},
        ReadCase{"NulDropsTheNodeAndItsSubtree",
                 std::string("A\n\tG1\n\tG\0X\n\t\tPC1\n\t\t\tS\n\tG2\n\t\tPC2\n", 32),
                 {{0, "A"}, {1, "G1"}, {1, "G2"}, {2, "PC2"}}},
        ReadCase{"DroppedFirstLine",
                 std::string("\x01Net\n\tG\nNet2\n\tH\n", 16),
                 {{0, "Net2"}, {1, "H"}}},
        ReadCase{"DeleteCharacterDropsALeaf",
                 std::string("A\n\tPC\x7F\n\tPC2\n", 12),
                 {{0, "A"}, {1, "PC2"}}}),
    testsupport::CaseName());

TEST(TreeFile, LongLinesAreCutAndNodesBounded) {
    // The leading tab is not part of the text, and the line becomes the root.
    const TreeLines one = parseTreeFile("\t" + std::string(100000, 'x') + "\n");
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].text.size(), MaxNodeText);

    // Ten nodes over the bound: the surplus is cut off, and the nodes before it are still
    // returned.
    std::string many;
    for (int i = 0; i < MaxTreeNodes + 10; ++i)
        many += "N\n";
    EXPECT_EQ(parseTreeFile(many).size(), MaxTreeNodes);
}

TEST(TreeFile, HugeFileIsReadOnlyToItsBound) {
    QTemporaryDir dir;
    const QString path = dir.filePath(TreeFileName);
    {
        // The block closes the file, which flushes it, before it is read back.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray line = "\tGROUP\r\n";
        QByteArray chunk = "Net\r\n";
        // Each chunk is just over 1 MiB and starts with a root line, so the repeated chunks form
        // one well-formed tree and only the bound can end the reading.
        while (chunk.size() < (1 << 20))
            chunk += line;
        for (int i = 0; i < 100; ++i) // 100 MB
            f.write(chunk);
    }
    const auto nodes = readTreeFile(path);
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->size(), MaxTreeNodes);
    EXPECT_EQ(nodes->first(), (TreeLine{0, "Net"}));

    // A missing file gives no value at all, unlike an empty file, which parses to an empty tree.
    EXPECT_FALSE(readTreeFile(dir.filePath("missing.nwk")));
}

TEST(TreeFile, SaveReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(TreeFileName);
    ASSERT_EQ(writeTreeFile(path, {{0, "Old"}}), vcl::ReplaceResult::Replaced);
    ASSERT_EQ(writeTreeFile(path, {{0, "Net"}, {1, "G"}}), vcl::ReplaceResult::Replaced);
    EXPECT_EQ(readTreeFile(path), (TreeLines{{0, "Net"}, {1, "G"}}));
    // The directory must list the tree file alone, so a temporary file left behind by the
    // replacement would fail here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{TreeFileName});
}

} // namespace

// The browse worker's pause between passes: ended by a notification at once,
// and otherwise only by its end (an idle program must not wake to look).
namespace {

// Sets `flag` after `after` on a thread of its own, then wakes the pause
// when `notify`; joined as it goes.
std::jthread setLater(TScanState& scan, std::atomic<bool>& flag, std::chrono::milliseconds after,
                      bool notify) {
    // `scan` and `flag` are held by reference and must outlive the thread. The tests declare them
    // before the jthread, so it is joined before they are destroyed.
    return std::jthread([&scan, &flag, after, notify] {
        std::this_thread::sleep_for(after);
        // Set before the notification, so a waiter that wakes finds its condition already true.
        flag = true;
        if (notify)
            scan.NotifyWaiters();
    });
}

} // namespace

// However long the pause, even longer than the clock holds.
TEST(ScanWait, ANotificationEndsThePauseAtOnce) {
    // The second pause is the largest 64-bit count of milliseconds. Adding it to the current time
    // in nanoseconds would overflow, and a deadline in the past would end the wait with the flag
    // still false.
    for (const std::chrono::milliseconds pause :
         {std::chrono::milliseconds(std::chrono::minutes(10)),
          std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max())}) {
        SCOPED_TRACE(pause.count());
        TScanState scan;
        std::atomic<bool> pressed{false};
        std::jthread button = setLater(scan, pressed, std::chrono::milliseconds(50), true);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(scan.Wait([&] { return pressed.load(); }, pause));
        // The flag comes after 50 ms. One minute leaves room for a slow machine and is still far
        // below the ten-minute pause.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    }
}

TEST(ScanWait, ThePauseIsOneWaitNotATick) {
    TScanState scan;
    std::atomic<bool> changedUnannounced{false};
    // No notification: only the pause's end may see the change.
    std::jthread quiet = setLater(scan, changedUnannounced, std::chrono::milliseconds(20), false);
    const auto start = std::chrono::steady_clock::now();
    // The flag changes after about 20 ms, but Wait must not notice until the 1200 ms are over,
    // when it checks once more and returns true. A loop that polled would return early and fail
    // the time check below.
    EXPECT_TRUE(
        scan.Wait([&] { return changedUnannounced.load(); }, std::chrono::milliseconds(1200)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1150));
}
