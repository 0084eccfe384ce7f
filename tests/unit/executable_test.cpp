// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of the built program itself.
#include <gtest/gtest.h>

#include <elf.h>
#include <fstream>
#include <vector>

// Every thread of the process, Qt's and the C library's included, gets its
// own zeroed copy of the executable's thread-local block: a buffer declared
// thread_local is resident once per thread. The block stays small; big
// per-thread buffers belong on the heap of the thread that needs them.
TEST(Executable, ThreadLocalBlockStaysSmall) {
    std::ifstream f(WISPEL_EXECUTABLE, std::ios::binary);
    ASSERT_TRUE(f) << WISPEL_EXECUTABLE;
    Elf64_Ehdr header{};
    ASSERT_TRUE(f.read(reinterpret_cast<char*>(&header), sizeof header));
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(header.e_ident), 4), "\x7F" "ELF");
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    ASSERT_EQ(header.e_phentsize, sizeof(Elf64_Phdr));
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    f.seekg(static_cast<std::streamoff>(header.e_phoff));
    ASSERT_TRUE(f.read(reinterpret_cast<char*>(segments.data()),
                       static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))));
    std::uint64_t tls = 0;
    for (const Elf64_Phdr& s : segments)
        if (s.p_type == PT_TLS)
            tls = s.p_memsz;
    EXPECT_LE(tls, 4096u) << "bytes of thread-local storage per thread";
}
