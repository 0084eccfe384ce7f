// SPDX-License-Identifier: GPL-3.0-or-later
// A file descriptor with one owner, closed once when the owner lets it go:
// no early return forgets it, and none closes a number twice.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace os {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The caller owns the number from now on.
    int release() { return std::exchange(fd_, -1); }
    // Closes what it held, keeping errno, so a failure that made the caller
    // give up still tells why.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace os
