#include "main_window/History.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(HistoryRowText, StampVariantsAndNewLine) {
    const QDateTime when(QDate(2026, 3, 7), QTime(12, 34, 56));
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    struct {
        QLocale locale;
        bool date, time, newLine;
        const char* expected;
    } cases[] = {
        {ru, false, true, false, "От PC1(12:34:56): hello"},
        {ru, false, false, false, "От PC1: hello"},
        {ru, true, false, false, "От PC1(07.03.2026): hello"},
        {ru, true, true, false, "От PC1(07.03.2026 12:34:56): hello"},
        {ru, false, true, true, "От PC1(12:34:56): \r\nhello"},
        {us, true, true, false, "От PC1(3/7/26 12:34:56 PM): hello"},
    };
    for (const auto& c : cases) {
        const QString stamp = historyStamp(when, c.locale, c.date, c.time);
        EXPECT_EQ(composeHistoryRowText("От ", "PC1", stamp, c.newLine, "hello"),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_FALSE(longTimeFormat(us).contains(u't'));
}

TEST(HistoryModel, ReservedSlotsFillTheirOwnRows) {
    HistoryModel m;
    EXPECT_EQ(m.HistoryCount(), 0);
    EXPECT_EQ(m.rowCount(), 1); // the empty history's one row
    EXPECT_EQ(m.rowText(0), "");

    // Two sends reserve before either worker runs; the second fills first.
    const int a = m.reserve();
    const int b = m.reserve();
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_TRUE(m.fill(b, "PC2", "Для PC2: two"));
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_TRUE(m.fill(a, "PC1", "Для PC1: one"));
    const int c = m.appendIncoming();
    EXPECT_TRUE(m.fill(c, "PC3", "От PC3: three"));
    EXPECT_EQ(m.peers(), (QStringList{"PC1", "PC2", "PC3"}));
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "Для PC1: one");
    EXPECT_EQ(m.data(m.index(2, 0), HistoryModel::StatusRole).toInt(), glyphIndex(StatusIncoming));
    EXPECT_FALSE(m.fill(5, "X", "x"));

    // No clearing while a worker owns its slot.
    EXPECT_FALSE(m.clear());
    m.setStatus(a, StatusDelivered);
    EXPECT_FALSE(m.clear());
    m.setStatus(b, StatusFailed);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    EXPECT_TRUE(m.clear());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m.HistoryCount(), 0);
    EXPECT_TRUE(m.peers().isEmpty());
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_FALSE(m.data(m.index(0, 0), HistoryModel::StatusRole).isValid());
}

} // namespace
