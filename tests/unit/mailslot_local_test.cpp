// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/kernel32.h"
#include "winapi/mailslots.h"
#include "winapi/overflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

// A local mailslot of a name no other test uses, closed at the end.
struct Slot {
    HANDLE h;
    // The path is a temporary that lives until CreateMailslotA returns, which is as long as the
    // call needs it. A failed creation leaves INVALID_HANDLE_VALUE in h, and each test checks for
    // that where it matters.
    explicit Slot(const char* name, DWORD maxSize = 0, DWORD timeout = 0)
        : h(CreateMailslotA((std::string("\\\\.\\mailslot\\") + name).c_str(), maxSize, timeout,
                            nullptr)) {}
    // A test that closes the handle itself has to set h to INVALID_HANDLE_VALUE, or it would be
    // closed a second time here.
    ~Slot() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

std::string readNext(HANDLE h) {
    // Room for the messages of about 60,000 bytes used below. A larger one, such as the 100,000
    // bytes of the first test, would come back as "<fail>", so that test reads with a buffer of
    // its own.
    std::string buf(70000, '\0');
    DWORD n = 0;
    if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
        return "<fail>";
    // Cut to the bytes read, so that embedded NULs count in comparisons and the padding does not.
    buf.resize(n);
    return buf;
}

} // namespace

TEST(LocalMailslot, ReadsWholeMessagesInOrderWithoutWaiting) {
    Slot slot("order");
    ASSERT_NE(slot.h, INVALID_HANDLE_VALUE);
    std::string big(100000, 'x');
    // Marked ends show a message that was cut or shifted, which a run of equal letters would hide.
    big[0] = 'A';
    big[99999] = 'Z';
    // The length is given because the text holds a NUL; without it the string would end after "a".
    // The slot was created as "order", so this upper-case name and the next mixed one also show
    // that case is ignored.
    ASSERT_TRUE(mailslots::deliver("\\mailslot\\ORDER", std::string("a\0b", 3)));
    ASSERT_TRUE(mailslots::deliver("\\MAILSLOT\\order", big));

    DWORD next = 0, count = 0;
    ASSERT_TRUE(GetMailslotInfo(slot.h, nullptr, &next, &count, nullptr));
    // The size of the oldest message, NUL included, and the number waiting; asking removes
    // nothing, as the read below still finds both.
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(readNext(slot.h), std::string("a\0b", 3));

    // Too small a buffer leaves the message waiting.
    char small[10];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(slot.h, small, sizeof small, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The same message is read again with exactly enough room, which works only because the failed
    // read left it at the head of the queue.
    std::string buf(big.size(), '\0');
    ASSERT_TRUE(ReadFile(slot.h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr));
    EXPECT_EQ(n, big.size());
    EXPECT_EQ(buf, big);

    // The queue is empty and the slot was made with a zero timeout, so the read fails at once,
    // with a timeout error rather than the buffer error seen above.
    EXPECT_FALSE(ReadFile(slot.h, small, sizeof small, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    ASSERT_TRUE(GetMailslotInfo(slot.h, nullptr, &next, &count, nullptr));
    EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
    EXPECT_EQ(count, 0u);
}

TEST(LocalMailslot, FullQueueKeepsTheOldestAndCountsTheDropped) {
    // Bounded by bytes, not by a count: a burst of small messages far past
    // the old count of 2,048 is kept whole.
    Slot many("many");
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(mailslots::deliver("\\MAILSLOT\\MANY", std::to_string(i))) << i;
    EXPECT_EQ(mailslots::dropped(many.h), 0u);

    Slot slot("bounded");
    // Large messages fill the byte limit with few deliveries. A queued message costs its bytes
    // plus a fixed kQueuedMessageCost, so fit is the limit divided by that sum.
    const std::string chunk(60000, 'b');
    const std::size_t fit =
        mailslots::kMaxQueuedBytes / (chunk.size() + mailslots::kQueuedMessageCost);
    // The index in front makes the messages distinguishable, so the read below can tell the
    // oldest. Its few digits are not part of the sum above; they have to fit into the remainder of
    // the division.
    for (std::size_t i = 0; i < fit; ++i)
        ASSERT_TRUE(mailslots::deliver("\\MAILSLOT\\BOUNDED", std::to_string(i) + chunk));
    // what does not fit is counted, and told once
    const std::uint64_t lostBefore = overflow::total(overflow::Kind::Lost);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mailslots::deliver("\\MAILSLOT\\BOUNDED", chunk));
    // The same overflow under another kind: it counts as dropped for the slot and under the slot's
    // name, but not in the total of Lost, which therefore grows by one and not by two.
    EXPECT_FALSE(mailslots::deliver("\\MAILSLOT\\BOUNDED", chunk, overflow::Kind::Refused));
    const std::string told = testing::internal::GetCapturedStderr();
    // Two messages were turned away, yet one line is written, and it names the mailslot.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find("\\MAILSLOT\\BOUNDED"), std::string::npos) << told;
    EXPECT_EQ(mailslots::dropped(slot.h), 2u);
    EXPECT_EQ(overflow::counted("the mailslot \\MAILSLOT\\BOUNDED"), 2u);
    EXPECT_EQ(overflow::total(overflow::Kind::Lost), lostBefore + 1);
    DWORD count = 0;
    GetMailslotInfo(slot.h, nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(count, fit);
    // Message 0 is still at the head: a full queue refuses the newcomer and does not push out the
    // oldest.
    EXPECT_EQ(readNext(slot.h), "0" + chunk);
    // a message read makes room again
    EXPECT_TRUE(mailslots::deliver("\\MAILSLOT\\BOUNDED", chunk));
}

TEST(LocalMailslot, NameIsOwnedUntilClosedAndSizeLimitDrops) {
    // The second argument limits a message to 5 bytes, so the six of "123456" are turned away
    // below and counted as dropped.
    Slot first("owned", 5);
    ASSERT_NE(first.h, INVALID_HANDLE_VALUE);
    // Names are compared without regard to case, so this one is taken for as long as first is
    // open.
    EXPECT_EQ(CreateMailslotA("\\\\.\\MAILSLOT\\OWNED", 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(mailslots::deliver("\\MAILSLOT\\OWNED", "123456"));
    EXPECT_EQ(mailslots::dropped(first.h), 1u);
    // With no slot of that name there is nobody to deliver to, and delivery reports failure.
    EXPECT_FALSE(mailslots::deliver("\\MAILSLOT\\NOBODY", "x"));

    CloseHandle(first.h);
    // Keeps the destructor from closing the old handle value again while second is in use.
    first.h = INVALID_HANDLE_VALUE;
    Slot second("owned");
    EXPECT_NE(second.h, INVALID_HANDLE_VALUE);
    // A value that was not handed out as a handle is refused.
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(std::uintptr_t{0x7777})));
}

TEST(LocalMailslot, WriteToOwnComputerAndTimedRead) {
    // Reads on this slot wait up to 2000 ms; the writer comes after 50 ms, well inside that.
    Slot slot("timed", 0, 2000);
    HANDLE f = CreateFileA("\\\\.\\mailslot\\timed", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::thread writer([f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DWORD written = 0;
        WriteFile(f, "late", 4, &written, nullptr);
    });
    EXPECT_EQ(readNext(slot.h), "late"); // waits for it
    // The thread uses f, so it has to end before f is closed.
    writer.join();
    DWORD n = 0;
    char c;
    EXPECT_FALSE(ReadFile(f, &c, 1, &n, nullptr)); // a client only writes
    CloseHandle(f);
    // Opening a local mailslot that nobody has created fails at the open, not at the first write.
    EXPECT_EQ(CreateFileA("\\\\.\\mailslot\\absent", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(LocalMailslot, WaitEndsAsSoonAsAMessageWaitsAndTakesNothing) {
    Slot slot("wake");
    // Delivery comes from a second thread after 50 ms, so that the wait normally begins on an
    // empty slot.
    std::thread writer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mailslots::deliver("\\MAILSLOT\\WAKE", "now");
    });
    EXPECT_TRUE(WaitForMailslotMessage(slot.h, 10000));
    writer.join();
    EXPECT_TRUE(WaitForMailslotMessage(slot.h, 10000)); // still waiting to be read
    EXPECT_EQ(readNext(slot.h), "now");
    // The read above took the one message, so this wait runs out its 10 ms. An unknown handle,
    // tried next, gives the same false.
    EXPECT_FALSE(WaitForMailslotMessage(slot.h, 10));
    EXPECT_FALSE(WaitForMailslotMessage(reinterpret_cast<HANDLE>(std::uintptr_t{0x7777}), 10));
}

TEST(RemoteMailslot, WritesGoOutWholeThroughTheSenderUpToTheLimit) {
    std::string target, slot, sent;
    DWORD answer = ERROR_SUCCESS;
    mailslots::setSender([&](const std::string& t, const std::string& m, std::string_view d) {
        target = t;
        slot = m;
        sent = std::string(d);
        return answer;
    });
    HANDLE f = CreateFileA("\\\\*\\mailslot\\messngr", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // Exactly the limit is still one whole message. The path was split into the target "*" and the
    // slot name in upper case.
    std::string data(mailslots::kMaxWriteBytes, 'd');
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(target, "*");
    EXPECT_EQ(slot, "\\MAILSLOT\\MESSNGR");
    EXPECT_EQ(sent, data);

    // Cleared so that it shows whether the sender is called: one byte over the limit is refused
    // before that, with nothing written.
    sent.clear();
    data += 'x';
    EXPECT_FALSE(WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(sent.empty());

    // An error returned by the sender makes the write fail and becomes the last error.
    answer = ERROR_BAD_NETPATH;
    EXPECT_FALSE(WriteFile(f, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    CloseHandle(f);
    mailslots::setSender(nullptr);
}
