// SPDX-License-Identifier: GPL-3.0-or-later
// The enumeration's buffer rules and the records of the neighbourhood.
#include "winapi/mpr.h"
#include "winapi/mpr_records.h"
#include "winapi/smb/browse_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mpr::detail::Resource;

namespace {

// A group and two computers; the last has a name of high bytes and an empty comment, so packing is
// tried with both.
std::vector<Resource> sample() {
    return {mpr::detail::groupRecord("WORKGROUP"), mpr::detail::computerRecord("PC1", "first"),
            mpr::detail::computerRecord("\xCF\xC5\xD2\xDF", "")};
}

TEST(MprPack, RecordsAndTheirStringsShareTheBuffer) {
    auto records = sample();
    // The position in the list: pack moves it past the records it handed out, and the next call
    // goes on from there.
    std::size_t next = 0;
    // The structures lie at the start of the buffer and hold pointers, so the buffer needs their
    // alignment.
    alignas(8) char buffer[32768];
    // The largest count asks for as many records as fit; on return count holds the number handed
    // out.
    DWORD count = 0xFFFFFFFF, size = sizeof buffer;
    ASSERT_EQ(mpr::detail::pack(records, next, &count, buffer, &size), NO_ERROR);
    ASSERT_EQ(count, 3u);
    auto* r = reinterpret_cast<NETRESOURCEA*>(buffer);
    EXPECT_EQ(r[0].dwDisplayType, RESOURCEDISPLAYTYPE_DOMAIN);
    EXPECT_STREQ(r[0].lpRemoteName, "WORKGROUP");
    EXPECT_STREQ(r[0].lpProvider, "Microsoft Windows Network");
    EXPECT_EQ(r[0].lpLocalName, nullptr);
    EXPECT_EQ(r[1].dwDisplayType, RESOURCEDISPLAYTYPE_SERVER);
    EXPECT_EQ(r[1].dwUsage, RESOURCEUSAGE_CONTAINER);
    // A computer's record puts two backslashes before the name; the group's name above stays bare.
    EXPECT_STREQ(r[1].lpRemoteName, "\\\\PC1");
    EXPECT_STREQ(r[1].lpComment, "first");
    EXPECT_STREQ(r[2].lpRemoteName, "\\\\\xCF\xC5\xD2\xDF");
    // The strings have to lie behind the three structures and inside the same buffer. A pointer to
    // elsewhere, such as into records, would leave the caller depending on memory it does not
    // hold.
    for (int i = 0; i < 3; ++i) {
        for (const char* s : {r[i].lpRemoteName, r[i].lpProvider}) {
            EXPECT_GE(s, buffer + 3 * sizeof(NETRESOURCEA));
            EXPECT_LT(s, buffer + sizeof buffer);
        }
    }
    // Set again because the call before wrote 3 into it. With the list used up the result is
    // ERROR_NO_MORE_ITEMS and the count becomes 0.
    count = 0xFFFFFFFF;
    EXPECT_EQ(mpr::detail::pack(records, next, &count, buffer, &size), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(count, 0u);
}

TEST(MprPack, SmallBuffersAndCountsHandOutPartsInOrder) {
    auto records = sample();
    // What the first record takes by itself, its strings included; the buffer sizes below are set
    // around this number.
    std::size_t need = mpr::detail::packedSize(records[0]);
    std::size_t next = 0;
    alignas(8) char buffer[4096];

    // Not even one fits: the size needed, nothing consumed.
    DWORD count = 10, size = static_cast<DWORD>(need - 1);
    // One byte short of the first record. The caller learns the size it needs and can repeat the
    // call without losing a record, since next stays at 0.
    EXPECT_EQ(mpr::detail::pack(records, next, &count, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, need);
    EXPECT_EQ(next, 0u);

    // Exactly one fits.
    count = 10;
    // size still holds the need reported by the failed call, so the room ends after one record
    // although the count allows ten.
    EXPECT_EQ(mpr::detail::pack(records, next, &count, buffer, &size), NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(reinterpret_cast<NETRESOURCEA*>(buffer)->lpRemoteName, "WORKGROUP");

    // The count limits as well.
    count = 1;
    size = sizeof buffer;
    // Here the buffer has room for both remaining records and the count of 1 stops the call. The
    // list goes on with PC1, where the call before left off.
    EXPECT_EQ(mpr::detail::pack(records, next, &count, buffer, &size), NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(reinterpret_cast<NETRESOURCEA*>(buffer)->lpRemoteName, "\\\\PC1");

    // One record is still left, so the refusals come from the zero and the null count and not from
    // the end of the list.
    count = 0;
    EXPECT_EQ(mpr::detail::pack(records, next, &count, buffer, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(mpr::detail::pack(records, next, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
}

TEST(MprHandles, UnknownHandlesAndBadArgumentsAreRefused) {
    // The buffer is null and its size 0 as well, yet the handle is what is reported: it is checked
    // first.
    DWORD count = 1, size = 0;
    EXPECT_EQ(WNetEnumResourceA(reinterpret_cast<HANDLE>(0x5151), &count, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(WNetCloseEnum(reinterpret_cast<HANDLE>(0x5151)), ERROR_INVALID_HANDLE);
    HANDLE h;
    // Listing existing connections is not offered; this scope is refused before a handle is made.
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_ANY, 0, nullptr, &h),
              ERROR_INVALID_PARAMETER);
    // A share can be connected to but holds nothing to enumerate, so it cannot be the starting
    // point.
    NETRESOURCEA share{RESOURCE_GLOBALNET,
                       RESOURCETYPE_DISK,
                       RESOURCEDISPLAYTYPE_SHARE,
                       RESOURCEUSAGE_CONNECTABLE,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr};
    EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &share, &h),
              ERROR_NOT_CONTAINER);
}

TEST(MprHandles, AComputerHasNothingBelowIt) {
    // An array and not a literal, because lpRemoteName points to non-const characters.
    char name[] = "\\\\PC1";
    NETRESOURCEA pc{RESOURCE_GLOBALNET,
                    RESOURCETYPE_ANY,
                    RESOURCEDISPLAYTYPE_SERVER,
                    RESOURCEUSAGE_CONTAINER,
                    nullptr,
                    name,
                    nullptr,
                    nullptr};
    HANDLE h = nullptr;
    // A computer counts as a container, so opening it succeeds; its list is simply empty and the
    // first request reports the end.
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &pc, &h), NO_ERROR);
    alignas(8) char buffer[1024];
    DWORD count = 0xFFFFFFFF, size = sizeof buffer;
    EXPECT_EQ(WNetEnumResourceA(h, &count, buffer, &size), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(WNetCloseEnum(h), NO_ERROR);
    // Closing removed the handle, so the same value is unknown now.
    EXPECT_EQ(WNetCloseEnum(h), ERROR_INVALID_HANDLE);
}

TEST(BrowseList, HostileNamesAreDroppedAndTheRestKept) {
    // Four of the eight stay: PC1, the two Cyrillic names and PC2. The others fall to a repeat in
    // another case, an empty name, a control byte and a length of 16.
    std::vector<smbbrowse::Entry> raw = {
        {"PC1", "ok"},
        {"pc1", "duplicate in other case"},
        {"ВАСЯ-ПК", "Cyrillic"},
        {"", "empty"},
        {"EVIL\x01NAME", "control byte"},
        {"SIXTEEN-CHARS-XX", "too long"},
        {"ДЕВЯТЬ-БУКВ-ПК", "fourteen OEM bytes"},
        {"PC2", std::string("line\r\nbreak") + std::string(2000, 'x')},
    };
    auto out = smbbrowse::cleanList(raw);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].name, "PC1");
    // The list comes in as UTF-8 and leaves as single-byte ANSI text.
    EXPECT_EQ(out[1].name, "\xC2\xC0\xD1\xDF-\xCF\xCA");
    // This name takes 26 bytes in UTF-8 but 14 once converted, and the length limit applies to the
    // converted form; measured before that, it would be dropped.
    EXPECT_EQ(out[2].name.size(), 14u);
    EXPECT_EQ(out[3].name, "PC2");
    // CR and LF become one space each, hence the two spaces; a comment cannot break a line in what
    // is shown.
    EXPECT_EQ(out[3].comment.substr(0, 12), "line  breakx");
    // The comment had 2,011 bytes, 11 before the run of x. Too long a comment is cut, while too
    // long a name costs the entry.
    EXPECT_EQ(out[3].comment.size(), smbbrowse::kMaxCommentBytes);

    // The names all differ, so it is the limit on entries that shortens this list and not the
    // removal of repeats.
    std::vector<smbbrowse::Entry> flood;
    for (int i = 0; i < 10000; ++i)
        flood.push_back({"PC" + std::to_string(i), ""});
    EXPECT_EQ(smbbrowse::cleanList(flood).size(), smbbrowse::kMaxEntries);
}

TEST(BrowseConfig, OwnDirectoriesOldDialectNamesAndOemCodePage) {
    // The lines are looked for one by one, so their order is free. Four directories have to point
    // to the given one, and with no WINS server the value ends right at the newline, which is why
    // the search includes it.
    std::string text = smbbrowse::configText("/run/x", {"ГРУППА", "ПК-1", "CP866"});
    for (const char* line :
         {"workgroup = ГРУППА", "netbios name = ПК-1", "client min protocol = NT1",
          "dos charset = CP866", "name cache timeout = 0", "lock directory = /run/x",
          "cache directory = /run/x", "state directory = /run/x", "private dir = /run/x",
          "name resolve order = bcast host", "wins server = \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // With WINS servers the library asks them first, in order.
    text = smbbrowse::configText("/run/x", {"G", "PC", "CP866", "10.1.0.2 10.2.0.2"});
    // The servers are written in the order given, and wins comes before bcast; without servers the
    // order had no wins at all.
    for (const char* line :
         {"name resolve order = wins bcast host", "wins server = 10.1.0.2 10.2.0.2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

} // namespace
