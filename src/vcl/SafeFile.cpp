// SPDX-License-Identifier: GPL-3.0-or-later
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
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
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
// without any was marked read-only, and stays so for root too. Empty when
// it may be written, else why not.
QString whyNotWritable(const char* target, const struct stat& st) {
    if ((st.st_mode & 0222) == 0)
        return QStringLiteral("файл только для чтения");
    if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)
        return systemErrorText(errno);
    return {};
}

// The old file's owner and group, as far as this user may give them: only root
// gives a file away, an owner may give it one of his groups.
void keepOwner(int fd, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) == 0)
        return;
    [[maybe_unused]] const int groupOnly = ::fchown(fd, uid_t(-1), st.st_gid);
}

} // namespace

QString systemErrorText(int error) {
    switch (error) {
    case ENOSPC:
        return QStringLiteral("нет места на диске");
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права на запись");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EISDIR:
        return QStringLiteral("на месте файла находится папка");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EFBIG:
        return QStringLiteral("файл слишком большой");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят");
    default:
        return QStringLiteral("системная ошибка %1").arg(error);
    }
}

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

ReplaceResult replaceFileAtomically(const QString& path, std::string_view bytes, QString* why) {
    const QByteArray target = QFile::encodeName(path);
    auto fail = [why](ReplaceResult result, QString reason) {
        if (why)
            *why = std::move(reason);
        return result;
    };
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && S_ISREG(old.st_mode)) {
        if (QString reason = whyNotWritable(target.constData(), old); !reason.isEmpty())
            return fail(ReplaceResult::WriteFailed, reason);
    }
    std::string temporary;
    const int fd = createBeside(target.toStdString(), temporary);
    if (fd < 0)
        return fail(ReplaceResult::NotCreated, systemErrorText(errno));
    if (exists)
        keepOwner(fd, old);
    // The first step that fails says why. After the owner: a change of owner
    // clears the set-id bits.
    int error = 0;
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && !writeAll(fd, bytes))
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return fail(ReplaceResult::WriteFailed, systemErrorText(error));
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
