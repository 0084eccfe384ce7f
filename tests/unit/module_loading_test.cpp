// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/kernel32.h"
#include "winapi/netapi32.h"
#include "winapi/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

TEST(ModuleLoading, Netapi32LoadsByAnyCaseAndCountsReferences) {
    HMODULE a = LoadLibraryA("NETAPI32.DLL");
    HMODULE b = LoadLibraryA("netapi32");
    // By the Windows convention a LoadLibrary result below 32 is an error, so a usable handle has
    // to be at least that.
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(a), 32u);
    EXPECT_EQ(a, b);
    // The address handed out is that of the function linked into this program.
    EXPECT_EQ(GetProcAddress(a, "NetMessageBufferSend"),
              reinterpret_cast<FARPROC>(&netapi32::detail::NetMessageBufferSend));
    EXPECT_EQ(GetProcAddress(a, "NetMessageNameAdd"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // Two loads gave one handle with two references, so it takes two frees to unload it and a
    // third one fails. The address look-ups in between show at which free the module goes.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(a, "NetMessageBufferSend"), nullptr); // one reference left
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(GetProcAddress(a, "NetMessageBufferSend"), nullptr);
    EXPECT_FALSE(FreeLibrary(a));

    EXPECT_EQ(LoadLibraryA("mpr.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleLoading, PlatformSettingMakesNetapi32Missing) {
    // The setting takes effect at the reload. It is removed and reloaded right after the load, so
    // that other tests find the module again; the last error must survive those two calls to be
    // checked below.
    setenv("WISPEL_NETAPI_MISSING", "1", 1);
    platform::reload();
    HMODULE h = LoadLibraryA("netapi32.dll");
    unsetenv("WISPEL_NETAPI_MISSING");
    platform::reload();
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(h), 32u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(NetMessageBufferSend, RefusesBadArgumentsBeforeSending) {
    const std::u16string text = u"текст";
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    // Length in bytes: five UTF-16 units make 10, so size - 1 below is 9 and splits a unit.
    const DWORD size = static_cast<DWORD>(text.size() * 2);
    // 4097 units, 8194 bytes, are more than a message may hold.
    const std::u16string tooLong(4097, u'я');
    struct Case {
        LPCWSTR server, name;
        const BYTE* buf;
        DWORD len;
        NET_API_STATUS expected;
    } cases[] = {
        {u"OTHER", u"PC1", bytes, size, 50}, // only the local computer sends
        {nullptr, u"", bytes, size, 87},     // no recipient
        {nullptr, nullptr, bytes, size, 87},
        {nullptr, u"PC1", bytes, size - 1, 87}, // not whole UTF-16 units
        {nullptr, u"PC1", nullptr, size, 87},
        {nullptr, u"PC1", reinterpret_cast<const BYTE*>(tooLong.data()),
         static_cast<DWORD>(tooLong.size() * 2), 87},
    };
    // Each case has one thing wrong, so its status can be traced to that argument.
    for (const Case& c : cases)
        EXPECT_EQ(netapi32::detail::NetMessageBufferSend(c.server, c.name, nullptr, c.buf, c.len),
                  c.expected);
}
