// SPDX-License-Identifier: GPL-3.0-or-later
// The INI file with the behaviour of the Windows profile functions: every
// read looks at the file on disk (but between BeginRead and EndRead), every
// write goes through to it at once (but between BeginUpdate and EndUpdate).
#pragma once

#include "vcl/SafeFile.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vcl {

// Raised when the file cannot be written; what() is UnableToWrite's text.
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Unable to write to <path>", then in Russian why (UTF-8): the system's
// reason, for example a full disk.
std::string UnableToWrite(const QString& fileName, const QString& why);

// A settings file holds a few kilobytes. A larger one is foreign or damaged:
// every read looks through the whole text, so it is not read, and it is not
// written over either (BeginRead reports ReadState::TooLarge).
constexpr std::size_t MaxIniFileBytes = 1 << 20;

// The file text is in the ANSI code page with CR LF line ends (LF-only files
// read as well). Section and key names match without regard to letter case
// (all letters of the page) and blanks around names and values are ignored.
// A write replaces the value in place, or appends the key at the end of its
// section and the section at the end of the file; every other line stays as
// it was, byte for byte. Each write replaces the file atomically (temporary
// file in the same directory, flushed to disk, renamed over the old one), so
// a failed save leaves the old file whole.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    QString FileName() const;

    // The value, at most 2047 characters; def when the key is missing.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // Decimal with an optional sign, or unsigned hexadecimal of up to 8 digits
    // after "$", "x", "X", "0x" or "0X"; def when missing, invalid or out of range.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    // ReadInteger(section, ident, def) != 0.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;

    // Throw EIniFileException when the file cannot be written, and when it
    // exists but cannot be read or is too large, so its lines are never lost.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    // Writes "1" or "0".
    void WriteBool(const QString& section, const QString& ident, bool value);

    // Gathers the writes up to EndUpdate in memory, so a save of many keys
    // replaces the file once instead of once per key. Reads in between see
    // the gathered values. BeginUpdate throws EIniFileException when the file
    // exists but cannot be read, EndUpdate when it cannot be written; the old
    // file then stays as it was.
    void BeginUpdate();
    void EndUpdate();

    // Reads the file once and answers the reads up to EndRead from that copy,
    // for a load of many keys. Writes meanwhile go to the file and the copy.
    // Returns how the read went; a file that could not be read reads as empty.
    ReadState BeginRead();
    void EndRead();

private:
    std::string text() const;

    QString fileName_;
    std::optional<std::string> pending_; // the gathered text between BeginUpdate and EndUpdate
    std::optional<std::string> read_;    // the file as read by BeginRead
};

namespace inifile {

// The integer rule of ReadInteger applied to a trimmed value text.
std::optional<int> parseInteger(std::string_view text);

// The reads and writes on the text of a file, as the class does them.
// The value of ident in section (trimmed, not yet cut to the longest value);
// nothing when the key is missing.
std::optional<std::string> lookup(const std::string& text, const QString& section,
                                  const QString& ident);
// The text with ident of section set to value (ANSI, written as given).
std::string assign(const std::string& text, const QString& section, const QString& ident,
                   const std::string& value);

} // namespace inifile

} // namespace vcl
