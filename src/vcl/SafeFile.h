// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file whole, and replacing one so that a crash or a full disk
// never leaves it half written: the old file stays until the new one is
// complete on disk.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vcl {

enum class ReplaceResult {
    Replaced,
    NotCreated,  // no temporary file could be made beside the target
    WriteFailed, // the file may not be written, or writing, flushing or renaming
                 // failed; the old file is unchanged
};

// Writes bytes to a unique temporary file beside path (with the old file's
// permissions and, where the user may give them, its owner and group; or the
// default ones), flushes it to disk, renames it over path and flushes the
// directory. A file the user may not write, or one without any write
// permission, is refused: the rename would replace it behind his back. On
// failure no temporary file is left, and why (when given) says in Russian
// what the system answered, e.g. "нет места на диске".
ReplaceResult replaceFileAtomically(const QString& path, std::string_view bytes,
                                    QString* why = nullptr);

// The system's error number in Russian words, lower case, without a stop.
QString systemErrorText(int error);

enum class ReadState {
    Read,
    Missing,  // no such file
    NotAFile, // a folder or a device in its place
    Denied,   // it exists but this user may not read it
    Failed,   // it exists but reading it failed
    TooLarge, // it holds more than the caller takes: not read
};

// The file's bytes; nullopt when it cannot be opened or read, or holds more
// than maxBytes; state says why. Only regular files are read, so a pipe in
// the file's place never blocks.
std::optional<std::string> readWholeFile(const QString& path, std::size_t maxBytes,
                                         ReadState* state = nullptr);

} // namespace vcl
