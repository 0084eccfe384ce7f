// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Composing.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace {

using Kind = RecipientCompletion::Kind;

// One call of completeRecipient and its expected result. item is an index into items and is -1
// unless the completion came from the list.
struct CompletionCase {
    const char* name;
    QStringList items;
    QString current;
    QStringList hosts;
    QString typed;
    bool erasing;
    Kind kind;
    int item;
    QString text;
    int selStart;
    int selLength;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// a failure then shows the inputs in readable form.
void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.name << " (\"" << c.typed.toStdString() << "\"" << (c.erasing ? " erasing" : "")
        << " in [" << c.items.join(", ").toStdString() << "], hosts ["
        << c.hosts.join(", ").toStdString() << "])";
}

class Completion : public testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, ChoosesTheCompletion) {
    const CompletionCase& c = GetParam();
    RecipientCompletion r = completeRecipient(c.items, c.current, c.hosts, c.typed, c.erasing);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.item, c.item);
    EXPECT_EQ(r.text, c.text);
    // Only a completion adds text to select, so the selection is not compared for the other kinds.
    if (c.kind == Kind::FromList || c.kind == Kind::FromHosts) {
        EXPECT_EQ(r.selStart, c.selStart);
        EXPECT_EQ(r.selLength, c.selLength);
    }
}

const QStringList pcs{"PC1", "PC2"};
const QStringList allHosts{"PC1", "PC2", "SERVER", "Бухгалтерия"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Completion,
    testing::Values(
        CompletionCase{"FirstItemOfTheList", pcs, "", allHosts, "pc", false, Kind::FromList, 0,
                       "PC1", 2, 1},
        CompletionCase{"LaterItem", pcs, "PC1", allHosts, "pc2", false, Kind::FromList, 1, "PC2", 3,
                       0},
        CompletionCase{"EraseNeverCompletes", pcs, "PC1", allHosts, "PC", true, Kind::None, -1,
                       "PC", 0, 0},
        CompletionCase{"PickedItem", pcs, "PC2", allHosts, "PC2", false, Kind::Picked, -1, "PC2", 0,
                       0},
        CompletionCase{"EmptiedBox", pcs, "", allHosts, "", false, Kind::Picked, -1, "", 0, 0},
        CompletionCase{"EmptyTextMatchesNothing", pcs, "PC1", allHosts, "", false, Kind::None, -1,
                       "", 0, 0},
        CompletionCase{"HiddenHost", pcs, "", allHosts, "se", false, Kind::FromHosts, -1, "SERVER",
                       2, 4},
        CompletionCase{"CyrillicWithoutCase", pcs, "", allHosts, "бух", false, Kind::FromHosts, -1,
                       "Бухгалтерия", 3, 8},
        CompletionCase{"CyrillicItemOfTheList", QStringList{"PC1", "СЕРВЕР", "Ёлка"}, "", allHosts,
                       "се", false, Kind::FromList, 1, "СЕРВЕР", 2, 4},
        CompletionCase{"YoWithoutCase", QStringList{"PC1", "СЕРВЕР", "Ёлка"}, "", allHosts, "ёл",
                       false, Kind::FromList, 2, "Ёлка", 2, 2},
        CompletionCase{"OtherLettersCompareExactly", pcs, "", QStringList{"Élan"}, "él", false,
                       Kind::None, -1, "él", 0, 0},
        CompletionCase{"CyrillicExact", pcs, "", allHosts, "Бух", false, Kind::FromHosts, -1,
                       "Бухгалтерия", 3, 8},
        CompletionCase{"LongerThanEveryName", pcs, "", allHosts, "PC11", false, Kind::None, -1,
                       "PC11", 0, 0},
        CompletionCase{"ListBeforeHosts", QStringList{"SERVER2"}, "", QStringList{"SERVER"}, "ser",
                       false, Kind::FromList, 0, "SERVER2", 3, 4}),
    testsupport::CaseName());

struct LevelCase {
    int box, resolved;
    bool sendGroup;
    int level;
    bool refused;
};

TEST(SendLevel, FollowsTheGroupSendSetting) {
    const LevelCase cases[] = {
        {2, 2, false, 2, false}, {3, 3, false, 2, false}, {3, 1, false, 1, true},
        {0, 0, false, 0, true},  {1, 2, false, 1, true},  {3, 3, true, 3, false},
        {3, 0, true, 0, false},  {1, 3, true, 1, false},  {2, 0, true, 2, false},
    };
    for (const LevelCase& c : cases) {
        SendLevel s = sendLevel(RecipientLevel(c.box), RecipientLevel(c.resolved), c.sendGroup);
        EXPECT_EQ(s.level, RecipientLevel(c.level)) << c.box << c.resolved << c.sendGroup;
        EXPECT_EQ(s.refused, c.refused) << c.box << c.resolved << c.sendGroup;
    }
    EXPECT_EQ(MessageLimit(RecipientLevel(2)), 895);
    for (int level : {0, 1, 3})
        EXPECT_EQ(MessageLimit(RecipientLevel(level)), 400);
}

} // namespace
