// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-smbmsg [-u USER] FILE FROM TO [ADDRESS]: Samba's message command.
// Hands the message smbd wrote to FILE to the Wispel of USER, or without -u
// of the one user who runs Wispel on this computer, and deletes the file,
// whatever becomes of the message. A sender whose letters smbd replaced is
// named by the computer at ADDRESS when it answers. Every failure is one line
// on standard error, which smbd keeps in its log.
#include "winapi/smb_handover.h"
#include "winapi/smb_sender.h"
#include "winapi/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "wispel-smbmsg: %s\n", why.c_str());
    return 1;
}

// The text, at most one byte over the limit so that a longer one is seen.
bool readText(const char* path, std::string& text, std::string& why) {
    os::UniqueFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = !fd.valid() ? std::string("cannot open ") + path + ": " + std::strerror(errno)
                          : std::string(path) + " is not a regular file";
        return false;
    }
    char buf[4096];
    ssize_t n = 0;
    while (text.size() <= handover::kMaxText &&
           (n = read(fd.get(), buf, std::min(sizeof buf, handover::kMaxText + 1 - text.size()))) !=
               0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Half a message handed over would pass for the whole one.
            why = std::string("cannot read ") + path + ": " + std::strerror(errno);
            return false;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int i = 1;
    std::optional<uid_t> user;
    std::optional<std::string> userName;
    if (i + 1 < argc && std::string(argv[i]) == "-u") {
        userName = argv[i + 1];
        i += 2;
    }
    // smbd passes a trailing "&" of the command line as an argument.
    if (argc - i >= 4 && std::string(argv[argc - 1]) == "&")
        --argc;
    if (argc - i != 3 && argc - i != 4) {
        std::fprintf(stderr, "usage: wispel-smbmsg [-u USER] FILE FROM TO [ADDRESS]\n");
        return 2;
    }
    const char* path = argv[i];
    handover::Message message{argv[i + 1], argv[i + 2], {}};
    std::string why;
    bool read = readText(path, message.text, why);
    if (unlink(path) != 0 && errno != ENOENT)
        std::fprintf(stderr, "wispel-smbmsg: cannot delete %s: %s\n", path, std::strerror(errno));
    if (!read)
        return fail(why);
    if (userName) {
        const passwd* pw = getpwnam(userName->c_str());
        if (!pw && !userName->empty() && userName->size() < 10 &&
            userName->find_first_not_of("0123456789") == std::string::npos)
            user = static_cast<uid_t>(std::stoul(*userName)); // a user id
        else if (!pw)
            return fail("no user " + *userName);
        else
            user = pw->pw_uid;
    }
    // The file is gone by now: a computer slow to answer holds nothing.
    if (argc - i == 4)
        message.from = handover::restoredSender(message.from, argv[i + 3]);
    why = handover::send(message, user);
    if (!why.empty())
        return fail("message from " + message.from + " not handed over: " + why);
    return 0;
}
