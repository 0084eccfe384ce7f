// SPDX-License-Identifier: GPL-3.0-or-later
// The descriptor owner: closed once, by whoever holds it last, and a close
// on the way out of a failure does not hide that failure's errno.
#include "winapi/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST(UniqueFd, ClosesOnceWhenTheLastOwnerGoes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    const int fd = ends[0];
    {
        os::UniqueFd outer;
        {
            os::UniqueFd first(fd);
            os::UniqueFd second(std::move(first));
            EXPECT_FALSE(first.valid());
            outer = std::move(second);
        } // the moved-from owners close nothing
        EXPECT_TRUE(isOpen(fd));
        EXPECT_EQ(outer.get(), fd);
        outer = std::move(outer);
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd));

    ASSERT_EQ(pipe(ends), 0);
    os::UniqueFd kept(ends[1]);
    EXPECT_EQ(os::UniqueFd(ends[0]).release(), ends[0]); // released: the caller's
    EXPECT_TRUE(isOpen(ends[0]));
    close(ends[0]);
    errno = EADDRINUSE;
    kept.reset();
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_FALSE(isOpen(ends[1]));
}
