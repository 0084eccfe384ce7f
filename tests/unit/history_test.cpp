// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/History.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A row is built in two steps: historyStamp turns the moment into text for the wanted parts, and
// composeHistoryRowText puts that text in brackets after the peer. With both parts off the
// brackets go too, so the row reads "От PC1: hello".
TEST(HistoryRowText, StampVariantsAndNewLine) {
    const QDateTime when(QDate(2026, 3, 7), QTime(12, 34, 56));
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    struct {
        QLocale locale;
        // newLine puts the line break after ": ", so the blank stays at the end of the first line.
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
    // In Qt time formats "t" stands for the time zone, which would otherwise follow the seconds in
    // each stamp.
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
    // One filled slot takes the count from 1 to 2, and a's text later lands in row 0, ahead of
    // b's.
    EXPECT_TRUE(m.fill(b, "PC2", "Для PC2: two"));
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_TRUE(m.fill(a, "PC1", "Для PC1: one"));
    // An incoming row has its final status from the start, so only a and b hold up clear() below.
    const int c = m.appendIncoming();
    EXPECT_TRUE(m.fill(c, "PC3", "От PC3: three"));
    EXPECT_EQ(m.peers(), (QStringList{"PC1", "PC2", "PC3"}));
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "Для PC1: one");
    EXPECT_EQ(m.data(m.index(2, 0), HistoryModel::StatusRole).toInt(), glyphIndex(StatusIncoming));
    // Three slots were handed out, so number 5 belongs to no row and is refused.
    EXPECT_FALSE(m.fill(5, "X", "x"));

    // No clearing while a worker owns its slot.
    EXPECT_FALSE(m.clear());
    m.setStatus(a, StatusDelivered);
    EXPECT_FALSE(m.clear());
    // Failure releases a slot just as delivery does; with both sends settled the list can be
    // cleared.
    m.setStatus(b, StatusFailed);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    EXPECT_TRUE(m.clear());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m.HistoryCount(), 0);
    EXPECT_TRUE(m.peers().isEmpty());
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_FALSE(m.data(m.index(0, 0), HistoryModel::StatusRole).isValid());
}

TEST(HistoryTexts, EveryTextComesBackAsItWasStored) {
    const QString cases[] = {
        QString(),
        QStringLiteral("plain ASCII: 123"),
        QStringLiteral("От PC1(07.03.2026): «Ёлки» — №5, ёж… “да”"),
        QStringLiteral("café naïve ±°"),                          // Latin-1
        QStringLiteral("é и я"),                                  // Latin-1 and Cyrillic: two bytes
        QStringLiteral("ünïcode 😀 ζ"),                            // surrogates
        QString(QChar(0)) + QStringLiteral("ноль") + QChar(0x98), // NUL and the unused byte
        QString(300000, QChar(0x0436)),                           // longer than a block
    };
    PackedTexts texts;
    for (const QString& text : cases)
        texts.append(text);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(texts.at(i), cases[i]) << i;
    // An index one past the end reads as an empty text.
    EXPECT_EQ(texts.at(std::size(cases)), QString());

    // Replaced many times over, the texts still read back and the replaced
    // bytes do not pile up.
    for (int round = 0; round < 2000; ++round)
        texts.set(1, QString(1000, QChar('a' + round % 26)));
    // The last round is 1999, and 1999 % 26 is 23, so the text left is a thousand letters "x".
    EXPECT_EQ(texts.at(1), QString(1000, QChar('a' + 1999 % 26)));
    EXPECT_EQ(texts.at(2), cases[2]);
    // Even at one byte a character, 2000 rounds of 1000 plus the 300000 of the long text would
    // make 2300000 bytes, above the limit of 2097152.
    EXPECT_LT(texts.heldBytes(), std::size_t(2 << 20));

    texts.clear();
    EXPECT_EQ(texts.size(), 0u);
    EXPECT_EQ(texts.heldBytes(), 0u);
}

TEST(HistoryModel, RowsKeepTheirPeersAndFailuresTheirReasons) {
    HistoryModel m;
    const char* peers[] = {"PC1", "PC2", "PC1", "", "PC2"};
    for (const char* peer : peers)
        m.fill(m.appendIncoming(), peer, QStringLiteral("От %1: x").arg(peer));
    EXPECT_EQ(m.peers(), (QStringList{"PC1", "PC2", "PC1", "", "PC2"}));
    EXPECT_EQ(m.peer(4), "PC2");
    EXPECT_EQ(m.peer(5), "");
    // This slot is never filled: a send can fail before its row has a text, and the reason is kept
    // all the same.
    const int slot = m.reserve();
    m.setStatus(slot, StatusFailed, "нет ответа");
    EXPECT_EQ(m.failureReason(slot), "нет ответа");
    // Only a failure keeps a reason; a later status drops the old one and the one passed with it.
    m.setStatus(slot, StatusDelivered, "ignored");
    EXPECT_EQ(m.failureReason(slot), "");
}

} // namespace
