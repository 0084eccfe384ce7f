// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/IniFiles.h"

#include "vcl/SafeFile.h"

#include "winapi/codepage_qt.h"

#include <QFileInfo>

#include <charconv>
#include <string>
#include <vector>

namespace vcl {
namespace {

// The longest value a read returns, as the profile calls' 2048-byte buffer.
constexpr std::size_t kMaxValue = 2047;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Compares in Unicode, so letters beyond ASCII match in either case too. Only wanted is trimmed
// here, since sectionName and keyLine hand over trimmed names.
bool sameName(std::string_view fileName, const QString& wanted) {
    return codepage::fromAnsi(fileName).compare(wanted.trimmed(), Qt::CaseInsensitive) == 0;
}

// One line of the file: its bytes without the line end, and where it starts.
struct Line {
    std::size_t begin;
    std::size_t end;       // the end of the line's content
    std::size_t next;      // the start of the following line
    std::string_view text; // content without CR/LF
};

// The views point into text, which must outlive the lines. For "a\r\nb" the first line has begin
// 0, end 1, next 3 and the second begin 3, end 4, next 4. A final line end adds no empty line.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r')
            --end;
        lines.push_back({pos, end, next, std::string_view(text).substr(pos, end - pos)});
        pos = next;
    }
    return lines;
}

// "[name]" gives name; anything after the bracket is ignored.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view name;
    std::string_view value;
};

// Splits at the first equals sign, so "a = b = c" gives the name "a" and the value "b = c". A
// semicolon marks a comment only at the start of the line; elsewhere it is ordinary text.
std::optional<KeyLine> keyLine(std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';')
        return std::nullopt;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return KeyLine{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

// Where a section and a key sit in the text.
struct Location {
    int sectionLine = -1; // the "[section]" line
    int lastLine = -1;    // the last non-blank line of the section
    int keyLine = -1;
};

// For key y in section A of the lines "[A]", "x=1", "" and "[B]" this gives sectionLine 0,
// lastLine 1 and keyLine -1, so a new key goes after "x=1" and before the blank line. The first of
// several equal keys counts, and keys above the first section header match nothing.
Location locate(const std::vector<Line>& lines, const QString& section, const QString& ident) {
    Location loc;
    bool inside = false;
    for (int i = 0; i < int(lines.size()); ++i) {
        std::string_view text = lines[i].text;
        if (auto name = sectionName(text)) {
            if (inside)
                break; // the first section of that name counts
            if (sameName(*name, section)) {
                inside = true;
                loc.sectionLine = loc.lastLine = i;
            }
            continue;
        }
        if (!inside)
            continue;
        if (!trim(text).empty())
            loc.lastLine = i;
        if (auto key = keyLine(text); key && loc.keyLine < 0 && sameName(key->name, ident))
            loc.keyLine = i;
    }
    return loc;
}

std::string readAll(const QString& fileName) {
    return readWholeFile(fileName, MaxIniFileBytes).value_or(std::string());
}

// The text a write starts from. A file that is there but cannot be read is
// not written over: its lines would be lost.
std::string readBeforeWrite(const QString& fileName) {
    ReadState state = ReadState::Read;
    std::optional<std::string> bytes = readWholeFile(fileName, MaxIniFileBytes, &state);
    const QString why = state == ReadState::Denied ? QStringLiteral("нет права на чтение")
                        : state == ReadState::TooLarge ? QStringLiteral("файл слишком большой")
                        : state == ReadState::Failed ? QStringLiteral("ошибка чтения")
                                                     : QString();
    if (!why.isEmpty())
        throw EIniFileException(UnableToWrite(fileName, why));
    return bytes.value_or(std::string());
}

} // namespace

std::string UnableToWrite(const QString& fileName, const QString& why) {
    return "Unable to write to " + fileName.toStdString() + "\n\n" +
           QStringLiteral("Не удалось записать файл: %1.").arg(why).toStdString();
}

namespace inifile {

std::optional<std::string> lookup(const std::string& text, const QString& section,
                                  const QString& ident) {
    std::vector<Line> lines = splitLines(text);
    Location loc = locate(lines, section, ident);
    if (loc.keyLine < 0)
        return std::nullopt;
    return std::string(keyLine(lines[loc.keyLine].text)->value);
}

std::string assign(const std::string& text, const QString& section, const QString& ident,
                   const std::string& value) {
    std::vector<Line> lines = splitLines(text);
    Location loc = locate(lines, section, ident);
    std::string key = codepage::toAnsi(ident.trimmed());
    std::string out;
    if (loc.keyLine >= 0) {
        // Keep the name as the file spells it.
        const Line& line = lines[loc.keyLine];
        std::string_view name = keyLine(line.text)->name;
        // Replaces the bytes from begin to end; the tail from line.end carries the old line break
        // along. Blanks around the name go, so " x = 1" set to 2 becomes "x=2".
        out = text.substr(0, line.begin);
        out += name;
        out += '=';
        out += value;
        out += text.substr(line.end);
        return out;
    }
    std::string entry = key + "=" + value + "\r\n";
    if (loc.sectionLine >= 0) {
        const Line& last = lines[loc.lastLine];
        out = text.substr(0, last.next);
        if (text[last.next - 1] != '\n') // the last line has no line end
            out += "\r\n";
        out += entry;
        out += text.substr(last.next);
        return out;
    }
    // Adding y=2 in a new section B to "[A]\r\nx=1" first ends the open line, then adds an empty
    // one: "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n".
    out = text;
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    if (!lines.empty() && !trim(lines.back().text).empty())
        out += "\r\n"; // a blank line between sections
    out += "[" + codepage::toAnsi(section.trimmed()) + "]\r\n" + entry;
    return out;
}

std::optional<int> parseInteger(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::string_view hex;
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) {
            hex = text.substr(prefix.size());
            // Eight digits fill 32 bits, and the pattern is taken as a signed int: "$FFFFFFFF"
            // gives -1.
            if (hex.empty() || hex.size() > 8)
                return std::nullopt;
            std::uint32_t value = 0;
            auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
            // The conversion must use up all digits: "$1G" stops at G and is rejected.
            if (ec != std::errc() || end != hex.data() + hex.size())
                return std::nullopt;
            return int(value);
        }
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Stopping here keeps a long run of digits from overflowing value. The bound is
        // 2147483648, one above the largest int, because "-2147483648" is valid; the range test
        // below rejects the same digits without the minus.
        if (value > std::int64_t(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int(value);
}

} // namespace inifile

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

QString TIniFile::FileName() const {
    return fileName_;
}

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& def) const {
    std::optional<std::string> value = inifile::lookup(text(), section, ident);
    if (!value)
        return def;
    if (value->size() > kMaxValue)
        value->resize(kMaxValue);
    return codepage::fromAnsi(*value);
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    std::optional<std::string> value = inifile::lookup(text(), section, ident);
    if (!value)
        return def;
    return inifile::parseInteger(*value).value_or(def);
}

// Text that is no integer, such as "yes", gives def; a non-zero number gives true.
bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

std::string TIniFile::text() const {
    if (pending_)
        return *pending_;
    return read_ ? *read_ : readAll(fileName_);
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    if (pending_) {
        *pending_ = inifile::assign(*pending_, section, ident, codepage::toAnsi(value.trimmed()));
        return;
    }
    std::string old = readBeforeWrite(fileName_);
    std::string text = inifile::assign(old, section, ident, codepage::toAnsi(value.trimmed()));
    if (text == old && QFileInfo(fileName_).isFile())
        return; // nothing changes on disk
    if (QString why; vcl::replaceFileAtomically(fileName_, text, &why) != ReplaceResult::Replaced)
        throw EIniFileException(UnableToWrite(fileName_, why));
    if (read_)
        read_ = std::move(text);
}

ReadState TIniFile::BeginRead() {
    ReadState state = ReadState::Read;
    read_ = readWholeFile(fileName_, MaxIniFileBytes, &state).value_or(std::string());
    return state;
}

void TIniFile::EndRead() {
    read_.reset();
}

// A second call keeps the text gathered so far, and a single EndUpdate closes both. If the read
// throws, no update is open.
void TIniFile::BeginUpdate() {
    if (!pending_)
        pending_ = readBeforeWrite(fileName_);
}

void TIniFile::EndUpdate() {
    if (!pending_)
        return;
    std::string text = std::move(*pending_);
    pending_.reset();
    if (text == readAll(fileName_) && QFileInfo(fileName_).isFile())
        return;
    if (QString why; vcl::replaceFileAtomically(fileName_, text, &why) != ReplaceResult::Replaced)
        throw EIniFileException(UnableToWrite(fileName_, why));
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace vcl
