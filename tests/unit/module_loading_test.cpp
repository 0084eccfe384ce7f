#include "winapi/kernel32.h"
#include "winapi/netapi32.h"
#include "winapi/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

TEST(ModuleLoading, Netapi32LoadsByAnyCaseAndCountsReferences) {
    HMODULE a = LoadLibraryA("NETAPI32.DLL");
    HMODULE b = LoadLibraryA("netapi32");
    ASSERT_GE(reinterpret_cast<std::uintptr_t>(a), 32u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetProcAddress(a, "NetMessageBufferSend"),
              reinterpret_cast<FARPROC>(&netapi32detail::NetMessageBufferSend));
    EXPECT_EQ(GetProcAddress(a, "NetMessageNameAdd"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(a, "NetMessageBufferSend"), nullptr); // one reference left
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(GetProcAddress(a, "NetMessageBufferSend"), nullptr);
    EXPECT_FALSE(FreeLibrary(a));

    EXPECT_EQ(LoadLibraryA("mpr.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleLoading, PlatformSettingMakesNetapi32Missing) {
    setenv("WISPEL_NETAPI_MISSING", "1", 1);
    platform::reload();
    HMODULE h = LoadLibraryA("netapi32.dll");
    unsetenv("WISPEL_NETAPI_MISSING");
    platform::reload();
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(h), 32u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}
