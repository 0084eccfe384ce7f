// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/UMsgGet.h"
#include "transport/UMsgSend.h"
#include "winapi/codepage.h"
#include "winapi/kernel32.h"
#include "winapi/mailslots.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/platform.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <cstdlib>

namespace {

// Gives the expected bytes of a field as they travel, in the OEM page and without a NUL, which the
// callers add themselves.
QByteArray oem(const char* utf8) {
    return QByteArray::fromStdString(codepage::fromUtf8(utf8, codepage::Page::Oem));
}

// Captures what the mailslot writes would send, as this computer.
class MailslotSend : public testing::Test {
protected:
    // reload() follows each change of the variable so that the platform layer takes up the new
    // name. The tests that change it again do the same.
    void SetUp() override {
        setenv("WISPEL_COMPUTERNAME", computer, 1);
        platform::reload();
        // The sender takes the place of the network and copies its arguments, because the
        // string_view is valid just for the call.
        mailslots::setSender(
            [this](const std::string& t, const std::string& m, std::string_view d) {
                target = t;
                mailslot = m;
                data = QByteArray(d.data(), static_cast<qsizetype>(d.size()));
                sent.append(data);
                // The size is compared after the append, so the datagram that fails is in sent as
                // well. With failAt at 0 there is no match, since sent then holds at least one
                // entry.
                return sent.size() == failAt ? DWORD{ERROR_BAD_NETPATH} : answer;
            });
    }
    void TearDown() override {
        // The sender captured this fixture, so it has to go before the fixture is destroyed.
        mailslots::setSender(nullptr);
        unsetenv("WISPEL_COMPUTERNAME");
        platform::reload();
    }
    const char* computer = "HOST";
    std::string target, mailslot;
    // The latest datagram; a send in several parts overwrites it each time, while sent keeps them
    // all.
    QByteArray data;
    QList<QByteArray> sent; // every datagram, in order
    DWORD answer = ERROR_SUCCESS;
    qsizetype failAt = 0; // this datagram (counted from 1) is not sent
};

} // namespace

TEST_F(MailslotSend, CyrillicWordToPc1GoesOutAsOemFieldsAndSendTime) {
    const QString text = QStringLiteral("Привет");
    ASSERT_TRUE(SendMailslotMessage(QStringLiteral("PC1"), text));
    EXPECT_EQ(target, "PC1");
    EXPECT_EQ(mailslot, "\\MAILSLOT\\MESSNGR");
    // The length is given because of the NULs inside: 5 bytes for HOST, 4 for PC1 and 7 for the
    // six OEM letters, each with its NUL, make 16.
    QByteArray head("HOST\0PC1\0\x8F\xE0\xA8\xA2\xA5\xE2\0", 16);
    ASSERT_TRUE(data.startsWith(head));
    ASSERT_TRUE(data.endsWith('\0'));
    // What lies between the head and the closing NUL is the send time.
    QByteArray time = data.mid(head.size(), data.size() - head.size() - 1);
    EXPECT_TRUE(QRegularExpression("^\\d{5}([.,]\\d{1,10})?$").match(QString(time)).hasMatch())
        << time.constData();
    double days = QString(time).replace(',', '.').toDouble();
    // The send time counts days from 30 December 1899, with the time of day as a fraction of
    // 86400000 ms. The check below allows five seconds between sending and comparing.
    double now = QDate(1899, 12, 30).daysTo(QDate::currentDate()) +
                 QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
    EXPECT_NEAR(days, now, 1.0 / 86400 * 5);
    EXPECT_EQ(text, QStringLiteral("Привет"));

    // The whole network: the same datagram, only the path differs.
    ASSERT_TRUE(SendMailslotMessage(QStringLiteral("*"), text));
    EXPECT_EQ(target, "*");
    EXPECT_TRUE(data.startsWith(QByteArray("HOST\0*\0\x8F", 8)));

    // An error from the sender has to come back as a failed send.
    answer = ERROR_BAD_NETPATH;
    EXPECT_FALSE(SendMailslotMessage(QStringLiteral("NOWHERE"), text));
}

TEST_F(MailslotSend, AFailureLeavesItsReason) {
    const QString tooLong(5000, QLatin1Char('x')); // more parts than a message may take
    // The case with the long text has to stay last: sent is cleared at the start of each round, so
    // the check after the loop sees just that case. Its answer is ERROR_SUCCESS, so the failure
    // there can't come from the sender.
    const struct {
        DWORD answer;
        QString text;
        const char* reason;
    } cases[] = {
        {ERROR_BAD_NETPATH, QStringLiteral("x"), "Компьютер не найден"},
        {ERROR_UNEXP_NET_ERR, QStringLiteral("x"), "Ошибка сети"},
        {ERROR_SUCCESS, tooLong, "Сообщение слишком длинное"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        answer = c.answer;
        sent.clear();
        // Clears the reason left by the previous case, which could otherwise pass for the one
        // expected now.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SendMailslotMessage(QStringLiteral("PC1"), c.text));
        EXPECT_EQ(SendFailureText(GetLastError()), QString::fromUtf8(c.reason));
    }
    EXPECT_TRUE(sent.isEmpty()); // a text too long is refused before anything goes
}

TEST_F(MailslotSend, CyrillicComputerNameIsWrittenInOem) {
    setenv("WISPEL_COMPUTERNAME", "ВАСЯ", 1);
    platform::reload();
    ASSERT_TRUE(SendMailslotMessage(QStringLiteral("10.0.0.7"), QStringLiteral("a\r\nb")));
    EXPECT_EQ(target, "10.0.0.7");
    // The literal is split after \0 because the digits of the address would otherwise be read as
    // part of an octal escape. Its 15 bytes are a NUL, 8 of address, a NUL, 4 of text and a NUL;
    // the line break inside the text goes out unchanged.
    EXPECT_TRUE(data.startsWith(oem("ВАСЯ") + QByteArray("\0"
                                                         "10.0.0.7\0a\r\nb\0",
                                                         15)));
}

// The OEM page lacks most typography: it goes in plain form rather than as
// '?', and MessageAsSent says what the recipient reads.
TEST_F(MailslotSend, TypographyGoesInPlainForm) {
    const QString text = QStringLiteral("— «ёлочки» … “да” ☺");
    ASSERT_TRUE(SendMailslotMessage(QStringLiteral("PC1"), text));
    // One character may become several, as the ellipsis turns into three dots, so the text can
    // grow on the way. What has no plain form still ends as '?'.
    const QString arrived = QStringLiteral("- \"ёлочки\" ... \"да\" ?");
    EXPECT_TRUE(data.startsWith(QByteArray("HOST\0PC1\0", 9) + oem(arrived.toUtf8()) + '\0'))
        << data.toHex().toStdString();
    EXPECT_EQ(MessageAsSent(text), arrived);
    // Cyrillic, line breaks and the numero sign come through as they are.
    EXPECT_EQ(MessageAsSent(QStringLiteral("Привет\r\n№5")), QStringLiteral("Привет\r\n№5"));
}

// Up to 15 significant digits, without trailing zeros. One second is 1/86400 of a day, so 45292
// gets the ten decimals 0000115741. For 15:17:25.123 the fraction is 0.6370963310 to ten places,
// and its last zero is dropped.
TEST(MessengerSendTime, GeneralFormWithTheGivenSeparator) {
    struct Case {
        QDateTime at;
        QChar sep;
        const char* expected;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), '.', "0"},
        {QDateTime(QDate(2024, 1, 1), QTime(0, 0)), ',', "45292"},
        {QDateTime(QDate(2024, 1, 1), QTime(12, 0)), ',', "45292,5"},
        {QDateTime(QDate(2024, 1, 1), QTime(6, 0)), '.', "45292.25"},
        {QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1)), '.', "45292.0000115741"},
        {QDateTime(QDate(2026, 12, 18), QTime(15, 17, 25, 123)), ',', "46374,637096331"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessengerSendTime(c.at, c.sep), QByteArray(c.expected)) << c.expected;
}

// The number of NULs decides the meaning: with none the whole datagram is text, with one the
// originator comes before it, with two the recipient as well. A third NUL ends the text, and what
// follows, such as the send time, is ignored.
TEST(SplitDatagram, FieldsUpToTheThirdNul) {
    struct Case {
        QByteArray datagram;
        QString originator, recipient, text;
    } cases[] = {
        {QByteArray("A\0B\0text\0"
                    "46374.5\0",
                    17),
         "A", "B", "text"},
        {QByteArray("A\0text", 6), "A", "(none)", "text"},
        {QByteArray("A\0B\0", 4), "A", "B", ""},
        {QByteArray("only"), "(none)", "(none)", "only"},
        {QByteArray("A\0B\0line1\r\n\r\nline2\0tail\0more", 27), "A", "B", "line1\r\n\r\nline2"},
        {oem("ВАСЯ") + QByteArray("\0PC1\0", 5) + oem("Привет, мир!") + QByteArray(1, '\0'),
         QStringLiteral("ВАСЯ"), "PC1", QStringLiteral("Привет, мир!")},
    };
    for (const Case& c : cases) {
        // The "(none)" values show that a missing field leaves its argument untouched and does not
        // empty it.
        QString text, originator = "(none)", recipient = "(none)";
        SplitDatagram(c.datagram, text, originator, recipient);
        EXPECT_EQ(originator, c.originator) << c.datagram.toHex().constData();
        EXPECT_EQ(recipient, c.recipient) << c.datagram.toHex().constData();
        EXPECT_EQ(text, c.text) << c.datagram.toHex().constData();
    }
}

TEST(BytesToString, KeepsNulBytesAndCount) {
    const char buffer[] = {'a', '\0', 'b', '\0', '\0', 'c'};
    // Five of the six bytes are taken: the count sets the length, not the first NUL, and the 'c'
    // after it stays out.
    QByteArray s = BytesToString(buffer, 5);
    EXPECT_EQ(s.size(), 5);
    EXPECT_EQ(s, QByteArray("a\0b\0\0", 5));
    EXPECT_TRUE(BytesToString(buffer, 0).isEmpty());
}

TEST(ReadMailslotMessage, TakesWholeMessagesAndDropsEmptyOriginators) {
    // The zeros stand for no limit on message size and no waiting in a read. The first lets the
    // 70005-byte message in, the second makes the read of an empty mailslot return at once.
    HANDLE mailslot = CreateMailslotA("\\\\.\\mailslot\\messngr", 0, 0, nullptr);
    ASSERT_NE(mailslot, INVALID_HANDLE_VALUE);
    int boxes = 0;
    ErrorBox box = [&](const QString&) { ++boxes; };

    // The NUL is added as an array of its own, since a plain literal would end at it.
    QByteArray big = "FROM" + QByteArray(1, '\0') + QByteArray(70000, 'x');
    mailslots::deliver("\\MAILSLOT\\MESSNGR", std::string_view(big.constData(), big.size()));
    mailslots::deliver("\\MAILSLOT\\MESSNGR", std::string_view("\0B\0text\0", 8));
    mailslots::deliver("\\MAILSLOT\\MESSNGR", "");

    QByteArray datagram;
    EXPECT_TRUE(ReadMailslotMessage(mailslot, datagram, box));
    EXPECT_EQ(datagram, big);
    EXPECT_FALSE(ReadMailslotMessage(mailslot, datagram, box)); // first byte NUL: consumed, dropped
    EXPECT_FALSE(ReadMailslotMessage(mailslot, datagram, box)); // empty
    // Starts at 1 so that the 0 checked below must have been written by the call. It proves that
    // the two refused reads took their messages out of the queue.
    DWORD count = 1;
    GetMailslotInfo(mailslot, nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ReadMailslotMessage(mailslot, datagram, box)); // nothing waiting
    // Dropped, empty and absent messages are ordinary outcomes and must not bring up the error
    // box.
    EXPECT_EQ(boxes, 0);
    CloseHandle(mailslot);
}

// The text argument goes in as the whole pop-up and comes out as the message alone. Just the first
// blank line separates, so later ones and a trailing line break stay in the text. Without a blank
// line the text starts on the line after the heading.
TEST(ParseMessengerText, FromNameAndTextAfterTheFirstBlankLine) {
    struct Case {
        QString popup, from, text;
    } cases[] = {
        {QStringLiteral("Сообщение от PC1 для HOST на 18.12.2026 15:17:25\r\n\r\nПривет"), "PC1",
         QStringLiteral("Привет")},
        {QStringLiteral(
             "Сообщение от ВАСЯ для HOST на 18.12.2026 15:17:25\r\n\r\nl1\r\n\r\nl3\r\n"),
         QStringLiteral("ВАСЯ"), "l1\r\n\r\nl3\r\n"},
        {QStringLiteral("\r\n  Сообщение от PC1 для HOST на 1.1.2026 1:02:03\r\n\r\n"), "PC1", ""},
        {QStringLiteral("Сообщение от PC1 для HOST на 1.1.2026 1:02:03\r\ntext\r\nmore"), "PC1",
         "text\r\nmore"},
        {QStringLiteral("Сообщение от PC1 для HOST на 1.1.2026 1:02:03"), "PC1", ""},
        {QStringLiteral("Сообщение от PC1"), "", ""},
        {QString(), "", ""},
    };
    for (const Case& c : cases) {
        // Unlike SplitDatagram, this call overwrites the sender in each case: a heading that does
        // not match leaves both strings empty.
        QString text = c.popup, from = "(none)";
        ParseMessengerText(text, from);
        EXPECT_EQ(from, c.from) << c.popup.toStdString();
        EXPECT_EQ(text, c.text) << c.popup.toStdString();
    }
}

// The pop-up text is laid out in one place and read back by the capture of
// the service's pop-ups: what one writes the other must take apart again.
TEST(ParseMessengerText, ReadsBackWhatThePopUpLayoutWrites) {
    const QString popup = msgsvc::popupText("PC1", "HOST", "18.12.2026 15:17:25",
                                            QStringLiteral("Привет\r\n\r\nещё"));
    EXPECT_EQ(popup, QStringLiteral("Сообщение от PC1 для HOST на 18.12.2026 15:17:25\r\n\r\n"
                                    "Привет\r\n\r\nещё"));
    // The parser works in place, so it gets a copy of the pop-up.
    QString text = popup, from;
    ParseMessengerText(text, from);
    EXPECT_EQ(from, "PC1");
    EXPECT_EQ(text, QStringLiteral("Привет\r\n\r\nещё"));
}

TEST(NetApiBinding, MissingLibraryShowsTheBoxAndSendsFail) {
    setenv("WISPEL_NETAPI_MISSING", "1", 1);
    platform::reload();
    QStringList boxes;
    BindNetApi([&](const QString& t) { boxes << t; });
    // The variable is removed before the first assertion, because a failed ASSERT leaves the test
    // at once and would pass the setting on to later tests.
    unsetenv("WISPEL_NETAPI_MISSING");
    platform::reload();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Ошибка: не найдена библиотека netapi32.dll"));
    EXPECT_FALSE(SendNetMessage("PC1", "text"));
    UnbindNetApi();
}

TEST_F(MailslotSend, PathsThatCannotBeOpenedFail) {
    for (const char* target : {"", "PC1\\share", "\\"}) {
        // Emptied for each target, so that data still being empty shows the sender was not called:
        // an empty name or one with a backslash is refused first.
        data.clear();
        EXPECT_FALSE(SendMailslotMessage(QString::fromUtf8(target), QStringLiteral("x"))) << target;
        EXPECT_TRUE(data.isEmpty()) << target;
    }
}

// The room is counted in bytes. With 12, the first piece ends at the line break after "aaaa bbbb";
// with 9, "one two t" goes back to the blank after "two". The break or blank at the cut is
// dropped. A break at the very start is no place to cut, as it would give an empty piece, and an
// empty text still gives one piece.
TEST(SplitMessengerText, CutsAfterLinesThenWordsThenWithinAWord) {
    struct Case {
        const char* text;
        qsizetype room;
        QList<QByteArray> pieces;
    } cases[] = {
        {"short", 10, {"short"}},
        {"", 10, {""}},
        {"aaaa bbbb\r\ncc dd", 12, {"aaaa bbbb", "cc dd"}},
        {"one two three four", 9, {"one two", "three", "four"}},
        {"abcd efgh", 4, {"abcd", "efgh"}}, // the blank right at the end of the room
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"ab\r\ncdefghijkl", 5, {"ab", "cdefg", "hijkl"}},
        {"\r\nabcdef", 4, {"\r\nab", "cdef"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitMessengerText(c.text, c.room), c.pieces) << c.text << " in " << c.room;
}

// 895 characters of Cyrillic words, as the composer lets through for a
// computer; the 9x family sends it by mailslot.
QString words(int length) {
    // The numbers make the words differ, so a lost or swapped piece shows. The loop overshoots and
    // left() trims to the exact length: at 895 the last word, number 111, keeps just its first
    // digit.
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += (text.isEmpty() ? "" : " ") + QString("слово%1").arg(i);
    return text.left(length);
}

TEST_F(MailslotSend, LongTextGoesAsConsecutiveDatagramsThatEachFit) {
    const QString text = words(895);
    ASSERT_TRUE(SendMailslotMessage(QStringLiteral("PC1"), text));
    ASSERT_GE(sent.size(), 3);
    QStringList pieces;
    QSet<QByteArray> times;
    for (const QByteArray& d : sent) {
        EXPECT_LE(d.size(), kMaxMessengerDatagram);
        // The closing NUL makes split() return an empty fifth item after the four fields.
        const QList<QByteArray> f = d.split('\0');
        ASSERT_EQ(f.size(), 5); // four fields, each ended by a NUL
        EXPECT_EQ(f[0], "HOST");
        EXPECT_EQ(f[1], "PC1");
        EXPECT_FALSE(f[2].isEmpty());
        // Turns the field back from OEM through ANSI to UTF-8, so the pieces can be compared with
        // the original text.
        pieces << QString::fromStdString(
            codepage::toUtf8(codepage::oemToAnsi(f[2].toStdString()), codepage::Page::Ansi));
        times.insert(f[3]);
    }
    // Joined with a blank because the split drops the one it cuts at.
    EXPECT_EQ(pieces.join(' '), text);    // whole words, in order, nothing lost
    EXPECT_EQ(times.size(), sent.size()); // no receiver takes a part for a repeat
}

TEST_F(MailslotSend, OneDatagramWhileItFitsThenParts) {
    // HOST, PC1, four NULs and a send time of 5 to 16 bytes around the text.
    const int fixed = 4 + 3 + 4;
    // Leaves room for the longest send time of 16 bytes, so the text fits whatever the clock
    // gives. Each letter is one byte in the OEM page, so characters count as bytes here.
    const QString fits = QString(int(kMaxMessengerDatagram) - fixed - 16, QChar(0x0416));
    ASSERT_TRUE(SendMailslotMessage("PC1", fits));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].split('\0')[2], QByteArray(fits.size(), '\x86')); // Ж in OEM, whole

    sent.clear();
    // One byte more than fits beside the shortest send time of 5 bytes, so two parts are certain.
    // For lengths between these two the result would depend on the clock.
    const QString over = QString(int(kMaxMessengerDatagram) - fixed - 5 + 1, QChar(0x0416));
    ASSERT_TRUE(SendMailslotMessage("PC1", over));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].split('\0')[2] + sent[1].split('\0')[2],
              QByteArray(over.size(), '\x86')); // no blank to cut at: cut within the word
}

TEST_F(MailslotSend, APartThatIsNotSentFailsTheMessageAndStopsIt) {
    failAt = 2;
    EXPECT_FALSE(SendMailslotMessage(QStringLiteral("PC1"), words(895)));
    // Two entries: the part that went and the one that failed. The text needs at least three, so
    // the rest was not tried.
    EXPECT_EQ(sent.size(), 2);

    failAt = 0;
    sent.clear();
    // Too many parts is found out before sending, so the recipient does not get the beginning of a
    // message that can't be completed.
    EXPECT_FALSE(SendMailslotMessage(QStringLiteral("PC1"), words(6000)));
    EXPECT_TRUE(sent.isEmpty());
}
