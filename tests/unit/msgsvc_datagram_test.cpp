// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/msgsvc/messenger_service.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(MessengerDatagram, FieldsUpToTheThirdNulTheSendTimeLeftOut) {
    struct Case {
        const char* what;
        // The s suffix keeps the NULs in the string. The send time in the first case stands in a
        // literal of its own, because \0 followed directly by 2 would be read as the octal escape
        // \020.
        std::string datagram, from, to, text;
        // The NULs plus one, at most three: "HOST\0PC1\0" has two and gives 3 with an empty text,
        // while "HOST\0PC1" gives 2. An empty datagram still counts one field.
        int fields;
    } cases[] = {
        {"as sent",
         "HOST\0PC1\0text\0"
         "20261218220000\0"s,
         "HOST", "PC1", "text", 3},
        // OEM bytes and line breaks as they came
        {"oem text", "\x82\x80\x91\x9f\0PC1\0\x8f\xe0\xa8\r\n\xa2\xa5\xe2\0"s, "\x82\x80\x91\x9f",
         "PC1", "\x8f\xe0\xa8\r\n\xa2\xa5\xe2", 3},
        {"no NUL after the text", "HOST\0PC1\0text"s, "HOST", "PC1", "text", 3},
        {"no text", "HOST\0PC1"s, "HOST", "PC1", "", 2},
        {"NUL after the recipient", "HOST\0PC1\0"s, "HOST", "PC1", "", 3},
        {"no NUL at all", "only"s, "only", "", "", 1},
        {"empty fields", "\0\0text\0"s, "", "", "text", 3},
        {"empty", ""s, "", "", "", 1},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, since the checks below are the same for each of
        // them.
        SCOPED_TRACE(c.what);
        const msgsvc::MessengerDatagram d = msgsvc::splitMessengerDatagram(c.datagram);
        EXPECT_EQ(d.from, c.from);
        EXPECT_EQ(d.to, c.to);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.fields, c.fields);
    }
}

} // namespace
