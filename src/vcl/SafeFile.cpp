#include "vcl/SafeFile.h"

#include "winapi/unique_fd.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// A new file beside target. Made with the default permissions: the kernel
// applies the umask, so the process's umask is never changed (other threads
// may be creating files meanwhile).
int createBeside(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + '.' + std::to_string(::getpid()) + '.' + std::to_string(counter++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The user may write the file, and it has some write permission at all: one
// without any was marked read-only, and stays so for root too.
bool mayWrite(const char* target, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && ::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) == 0;
}

// The old file's owner and group, as far as this user may give them: only root
// gives a file away, an owner may give it one of his groups.
void keepOwner(int fd, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) == 0)
        return;
    [[maybe_unused]] const int groupOnly = ::fchown(fd, uid_t(-1), st.st_gid);
}

} // namespace

std::optional<std::string> readWholeFile(const QString& path, std::size_t maxBytes,
                                         ReadState* state) {
    ReadState ignored;
    ReadState& why = state ? *state : ignored;
    const os::UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        why = errno == ENOENT || errno == ENOTDIR ? ReadState::Missing
              : errno == EACCES || errno == EPERM ? ReadState::Denied
                                                  : ReadState::Failed;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = ReadState::NotAFile;
        return std::nullopt;
    }
    if (std::uint64_t(st.st_size) > maxBytes) {
        why = ReadState::TooLarge;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = ReadState::Failed;
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, std::size_t(n));
        if (bytes.size() > maxBytes) { // it grew while being read
            why = ReadState::TooLarge;
            return std::nullopt;
        }
    }
    why = ReadState::Read;
    return bytes;
}

ReplaceResult replaceFileAtomically(const QString& path, std::string_view bytes) {
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISREG(old.st_mode) && !mayWrite(target.constData(), old))
        return ReplaceResult::WriteFailed;
    std::string temporary;
    const int fd = createBeside(target.toStdString(), temporary);
    if (fd < 0)
        return ReplaceResult::NotCreated;
    if (exists)
        keepOwner(fd, old);
    // After the owner: a change of owner clears the set-id bits.
    bool ok = !exists || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return ReplaceResult::WriteFailed;
    }
    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return ReplaceResult::Replaced;
}

} // namespace vcl
