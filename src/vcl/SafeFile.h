// Reading a file whole, and replacing one so that a crash or a full disk
// never leaves it half written: the old file stays until the new one is
// complete on disk.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vcl {

enum class ReplaceResult {
    Replaced,
    NotCreated,  // no temporary file could be made beside the target
    WriteFailed, // writing, flushing or renaming failed; the old file is unchanged
};

// Writes bytes to a unique temporary file beside path (with the old file's
// permissions, or the default ones), flushes it to disk, renames it over
// path and flushes the directory. On failure no temporary file is left.
ReplaceResult replaceFileAtomically(const QString& path, std::string_view bytes);

// The file's bytes; nullopt when it cannot be opened or read.
std::optional<std::string> readWholeFile(const QString& path);

} // namespace vcl
