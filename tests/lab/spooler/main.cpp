// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-labspool SPOOLDIR FILE FROM IP CALLING CALLED: the Samba peer's
// message command in the lab. Spools the text smbd wrote to FILE as one file
// in SPOOLDIR, in the format sambapeer describes, and deletes FILE.
//
// smbd answers the sender only once its message command has ended, so its
// run time is part of every net send to the peer: a shell script that starts
// half a dozen programs made that 15 to 40 ms on a busy machine. This is one
// process with no shell.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// smbd's messages are at most 1600 bytes; anything far beyond is not one.
constexpr std::size_t kMaxText = 1 << 20;

int fail(const std::string& why) {
    std::fprintf(stderr, "wispel-labspool: %s: %s\n", why.c_str(), std::strerror(errno));
    return 1;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: wispel-labspool SPOOLDIR FILE FROM IP CALLING CALLED\n");
        return 2;
    }
    const std::string spool = argv[1];
    const char* file = argv[2];

    std::string text;
    int in = open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return fail(std::string("cannot open ") + file);
    char buf[8192];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0 && text.size() <= kMaxText)
        text.append(buf, static_cast<std::size_t>(n));
    close(in);
    unlink(file);
    if (n < 0)
        return fail(std::string("cannot read ") + file);
    if (text.size() > kMaxText)
        text.resize(kMaxText);

    std::string out = std::string("from: ") + argv[3] + "\nip: " + argv[4] +
                      "\ncalling: " + argv[5] + "\ncalled: " + argv[6] +
                      "\nbytes: " + std::to_string(text.size()) + "\n\n" + text;

    // Named by the time to the nanosecond (UTC), so that the names sort in
    // arrival order, and by the pid, so that two at once differ.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%09ld", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(now.tv_nsec));
    const std::string pid = std::to_string(getpid());
    const std::string part = spool + "/.part-" + pid;
    const std::string final = spool + "/msg-" + stamp + "-" + pid;

    // Written aside and moved into place, so a reader never sees half a file.
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fail("cannot create " + part);
    bool written = writeAll(fd, out);
    if (close(fd) != 0 || !written) {
        unlink(part.c_str());
        return fail("cannot write " + part);
    }
    if (rename(part.c_str(), final.c_str()) != 0) {
        unlink(part.c_str());
        return fail("cannot move " + part);
    }
    return 0;
}
