// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/HistoryLayout.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace {

// Plain characters are 10 wide, bold ones 12; a line is 15 high.
class FakeMeasurer : public TextMeasurer {
public:
    // Counts UTF-16 units, so a Cyrillic letter is as wide as a Latin one: "От " takes 30 and a
    // bold "PC1" 36, which puts the text after the name at 66.
    int width(const QString& text, TextStyle style) const override {
        return int(text.size()) * (style.bold ? 12 : 10);
    }
    int height(const QString& text, TextStyle) const override { return text.isEmpty() ? 0 : 15; }
};

// An expected piece; x and y are offsets from the cell's corner, which the test adds back.
struct Run {
    HistoryRun::Kind kind;
    const char* text;
    int x, y;
};

// shownName is drawn in place of the name written in text. right is the width of the cell, not a
// coordinate.
struct LayoutCase {
    const char* name;
    const char* text;
    const char* shownName;
    bool italic;
    int right;
    std::vector<Run> runs;
    int needed;
};

// GoogleTest finds this overload through the namespace of LayoutCase, so it must stay beside the
// type.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name << " (\"" << c.text << "\", " << c.right << " wide)";
}

class HistoryLayout : public testing::TestWithParam<LayoutCase> {};

constexpr auto P = HistoryRun::Prefix;
constexpr auto N = HistoryRun::Name;
constexpr auto T = HistoryRun::Text;

TEST_P(HistoryLayout, PlacesEveryPieceAndSizesTheRow) {
    const LayoutCase& c = GetParam();
    HistoryCellInput in;
    in.text = QString::fromUtf8(c.text);
    in.name = QString::fromUtf8(c.shownName);
    in.italic = c.italic;
    // An origin away from zero exposes a run placed without the cell's left or top.
    in.left = 16;
    in.top = 100;
    in.right = 16 + c.right;
    in.rowHeight = 16;
    const HistoryCellLayout out = layoutHistoryCell(in, FakeMeasurer());
    // Fatal, since the loop below indexes out.runs by the expected count.
    ASSERT_EQ(out.runs.size(), c.runs.size()) << c.name;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const HistoryRun& got = out.runs[qsizetype(i)];
        EXPECT_EQ(got.kind, c.runs[i].kind) << c.name << " run " << i;
        EXPECT_EQ(got.text, QString::fromUtf8(c.runs[i].text)) << c.name << " run " << i;
        EXPECT_EQ(got.at, QPoint(16 + c.runs[i].x, 100 + c.runs[i].y)) << c.name << " run " << i;
    }
    EXPECT_EQ(out.neededHeight, c.needed) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, HistoryLayout,
    testing::Values(
        LayoutCase{
            "OneLine",
            "От PC1(12:34:56): hello",
            "PC1",
            false,
            300,
            {{P, "От ", 0, 0}, {N, "PC1", 30, 0}, {T, "(12:34:56): ", 66, 0}, {T, "hello", 186, 0}},
            15},
        LayoutCase{"NoStampAliasDrawn",
                   "От PC1: hello",
                   "Boss",
                   false,
                   300,
                   {{P, "От ", 0, 0}, {N, "Boss", 30, 0}, {T, ": ", 78, 0}, {T, "hello", 98, 0}},
                   15},
        LayoutCase{
            "MessageOnItsOwnLine",
            "От PC1(12:34:56): \r\nhello",
            "PC1",
            false,
            300,
            {{P, "От ", 0, 0}, {N, "PC1", 30, 0}, {T, "(12:34:56): ", 66, 0}, {T, "hello", 0, 15}},
            30},
        LayoutCase{"WordWrapsToTheNextLine",
                   "От PC1: aaaa bbbb",
                   "PC1",
                   false,
                   140,
                   {{P, "От ", 0, 0},
                    {N, "PC1", 30, 0},
                    {T, ": ", 66, 0},
                    {T, "aaaa ", 86, 0},
                    {T, "bbbb", 0, 15}},
                   30},
        LayoutCase{"TokenEndingOnTheRightEdgeStays",
                   "От PC1: aaaa bbbb",
                   "PC1",
                   false,
                   176,
                   {{P, "От ", 0, 0},
                    {N, "PC1", 30, 0},
                    {T, ": ", 66, 0},
                    {T, "aaaa ", 86, 0},
                    {T, "bbbb", 136, 0}},
                   15},
        // A word wider than the line is broken anywhere: it fills the rest of
        // its line and goes on below, so none of it is cut off.
        LayoutCase{"TooWideWordAfterTextFillsItsLineAndGoesOn",
                   "От PC1: ab cdefghijklmnopqrstuvw",
                   "PC1",
                   false,
                   150,
                   {{P, "От ", 0, 0},
                    {N, "PC1", 30, 0},
                    {T, ": ", 66, 0},
                    {T, "ab ", 86, 0},
                    {T, "cde", 116, 0},
                    {T, "fghijklmnopqrst", 0, 15},
                    {T, "uvw", 0, 30}},
                   45},
        LayoutCase{"TooWideWordAtALineStartLeavesNoEmptyLine",
                   "От PC1: \r\ncdefghijklmnopqrstuvw",
                   "PC1",
                   false,
                   150,
                   {{P, "От ", 0, 0},
                    {N, "PC1", 30, 0},
                    {T, ": ", 66, 0},
                    {T, "cdefghijklmnopq", 0, 15},
                    {T, "rstuvw", 0, 30}},
                   45},
        // Two UTF-16 units, 20 wide each: never split between the two.
        LayoutCase{"AWideWordBreaksOnlyBetweenCharacters",
                   "От A: 😀😀😀",
                   "A",
                   false,
                   30,
                   {{P, "От ", 0, 0},
                    {N, "A", 30, 0},
                    {T, ": ", 0, 15},
                    {T, "😀", 0, 30},
                    {T, "😀", 0, 45},
                    {T, "😀", 0, 60}},
                   75},
        LayoutCase{"ACellNarrowerThanACharacterStillShowsOnePerLine",
                   "От A: xy",
                   "A",
                   false,
                   5,
                   {{P, "От ", 0, 0},
                    {N, "A", 30, 0},
                    {T, ":", 0, 15},
                    {T, " ", 0, 30},
                    {T, "x", 0, 45},
                    {T, "y", 0, 60}},
                   75},
        LayoutCase{
            "ForcedBreaksAnEmptyLineAndATrailingOne",
            "От A: x\r\n\r\ny\r\n",
            "A",
            false,
            300,
            {{P, "От ", 0, 0}, {N, "A", 30, 0}, {T, ": ", 42, 0}, {T, "x", 62, 0}, {T, "y", 0, 30}},
            60},
        LayoutCase{"NoTextKeepsTheRowHeight",
                   "",
                   "PC1",
                   false,
                   300,
                   {{P, "", 0, 0}, {N, "PC1", 0, 0}},
                   16},
        LayoutCase{"ItalicsABlankAfterTheName",
                   "Для PC1: hi",
                   "PC1",
                   true,
                   300,
                   {{P, "Для ", 0, 0}, {N, "PC1 ", 40, 0}, {T, ": ", 88, 0}, {T, "hi", 108, 0}},
                   15},
        LayoutCase{
            "NameWithAParenthesisIsCutThereAndDrawnAgain",
            "От PC(1)(12:00): hi",
            "PC(1)",
            false,
            300,
            {{P, "От ", 0, 0}, {N, "PC(1)", 30, 0}, {T, "(1)(12:00): ", 90, 0}, {T, "hi", 210, 0}},
            15}),
    testsupport::CaseName());

// The name ends at the first colon here, so the later parenthesis stays in the rest. A text
// without the expected shape goes to the rest whole.
TEST(HistoryText, SplitsPrefixNameAndRest) {
    const HistoryTextParts a = splitHistoryText("От PC1: x (y)");
    EXPECT_EQ(a.prefix, "От ");
    EXPECT_EQ(a.writtenName, "PC1");
    EXPECT_EQ(a.rest, ": x (y)");
    const HistoryTextParts b = splitHistoryText("abc");
    EXPECT_EQ(b.prefix, "");
    EXPECT_EQ(b.writtenName, "");
    EXPECT_EQ(b.rest, "abc");
}

} // namespace
