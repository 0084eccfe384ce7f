// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Hosts.h"

#include "vcl/IniFiles.h"
#include "vcl/SafeFile.h"

#include "winapi/ascii.h"
#include "winapi/codepage_qt.h"

#include <QByteArray>
#include <algorithm>
#include <string>

namespace {

// Differs from QChar::isSpace: control characters count as blank here, while a no-break space
// (U+00A0) does not, so trimmed keeps it.
bool isBlankOrControl(QChar c) {
    return c.unicode() <= 32;
}

QString trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString removeBlanks(QString text) {
    return text.remove(QLatin1Char(' '));
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads one to eight hex digits, the most 32 bits hold; a prefix, sign or stray character gives
// nullopt. 1F becomes 1, then 1 << 4 | 15 = 31.
std::optional<std::uint32_t> parseHex(QStringView digits) {
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value << 4 | std::uint32_t(d);
    }
    return value;
}

// number is the field's place in the line, counted from 1 by ParseHostLine. Bad input falls back
// instead of failing: Shown is false only for 0, an unreadable colour becomes 0, an unreadable
// level 2. A level keeps its low byte, so 257 ends as 1.
void storeField(FavoriteHost& host, int number, const QString& field) {
    switch (number) {
    case 1:
        host.Name = trimmed(field);
        break;
    case 2:
        host.IP = removeBlanks(field);
        break;
    case 3:
        host.Shown = trimmed(field) != QLatin1String("0");
        break;
    case 4:
        host.Color = parseHex(trimmed(field)).value_or(0);
        break;
    case 5: {
        // The same integer rule as the settings file's.
        const auto level = vcl::inifile::parseInteger(removeBlanks(field).toStdString());
        host.Level = level ? std::uint8_t(*level & 0xFF) : 2;
        break;
    }
    case 6:
        host.Alias = field;
        break;
    }
}

// Maps one character to one, so sameUpToLetterCase can compare by position. U+0451 less 0x50 is
// U+0401. Letters outside these ranges, such as é, stay as they are and match only themselves.
char16_t upperLetter(char16_t c) {
    if (c <= 'z')
        return ascii::upper(c);
    if (c >= 0x0430 && c <= 0x044F) // а..я
        return char16_t(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F) // ѐ..џ, ё and the letters of the other Cyrillic alphabets
        return char16_t(c - 0x50);
    if (c == 0x0491) // ґ
        return 0x0490;
    return c;
}

} // namespace

bool sameUpToLetterCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upperLetter(a[i].unicode()) != upperLetter(b[i].unicode()))
            return false;
    return true;
}

QStringList hostNames(const THostList& hosts) {
    QStringList out;
    for (const FavoriteHost& h : hosts)
        out << h.Name;
    return out;
}

// Cuts the line at semicolons into up to six fields; absent ones keep FavoriteHost's defaults, and
// what follows the sixth is ignored. Without a semicolon the first blank separates name and IP:
// PC1 ABC becomes PC1;ABC; in the end.
FavoriteHost ParseHostLine(const QString& rawLine) {
    QString line = trimmed(rawLine);
    if (!line.contains(QLatin1Char(';'))) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            line[blank] = QLatin1Char(';');
    }
    // The loop takes only what stands before a semicolon, so without this one the last field would
    // be lost.
    if (!line.endsWith(QLatin1Char(';')))
        line += QLatin1Char(';');

    FavoriteHost host;
    host.Name = line;
    for (int number = 1; number <= 6; ++number) {
        const qsizetype end = line.indexOf(QLatin1Char(';'));
        if (end < 0)
            break;
        storeField(host, number, line.left(end));
        line.remove(0, end + 1);
    }
    return host;
}

// Writes the six fields in the order storeField numbers them, each closed by a semicolon. Color is
// padded to eight digits: 255 gives 000000FF.
QString FormatHostLine(const FavoriteHost& host) {
    return host.Name + u';' + host.IP + u';' + (host.Shown ? u'1' : u'0') + u';' +
           QStringLiteral("%1").arg(host.Color, 8, 16, QLatin1Char('0')).toUpper() + u';' +
           QString::number(host.Level) + u';' + host.Alias + u';';
}

THostList parseHostFile(std::string_view bytes) {
    // Lines end in CR LF; a lone LF or CR ends one too.
    THostList hosts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const QString line = codepage::fromAnsi(bytes.substr(start, end - start));
        if (!trimmed(line).isEmpty())
            hosts.append(ParseHostLine(line));
        // In a CR LF b the CR is at 1, so start becomes 2 and, past the LF, 3. After a last line
        // without an end, start exceeds the size and the loop stops.
        start = end + 1;
        if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() &&
            bytes[start] == '\n')
            ++start;
    }
    return hosts;
}

std::optional<THostList> readHostFile(const QString& path, vcl::ReadState* state) {
    const std::optional<std::string> bytes = vcl::readWholeFile(path, MaxHostFileBytes, state);
    if (!bytes)
        return std::nullopt;
    return parseHostFile(*bytes);
}

std::string formatHostFile(const THostList& hosts) {
    std::string bytes;
    for (const FavoriteHost& host : hosts) {
        bytes += codepage::toAnsi(FormatHostLine(host));
        bytes += "\r\n";
    }
    return bytes;
}

HostSaveResult writeHostFile(const QString& path, const THostList& hosts, QString* why) {
    switch (vcl::replaceFileAtomically(path, formatHostFile(hosts), why)) {
    case vcl::ReplaceResult::Replaced:
        return HostSaveResult::Saved;
    case vcl::ReplaceResult::NotCreated:
        return HostSaveResult::NotCreated;
    case vcl::ReplaceResult::WriteFailed:
        break;
    }
    return HostSaveResult::WriteFailed;
}

// Tests name and IP of one host before going on, so the lowest index wins whichever of them
// matched.
int FindHost(const THostList& hosts, const QString& text) {
    const QString key = asciiUpper(text);
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const FavoriteHost& host = hosts[i];
        if (sameUpToLatinCase(host.Name, text) || (!host.IP.isEmpty() && host.IP == key))
            return int(i);
    }
    return -1;
}

int HostIndex::find(const THostList& hosts, const QString& text) {
    // Shared data proves the list unchanged without looking at a single host; the hosts are
    // compared only after a detach.
    if (!hosts.isSharedWith(indexed_)) {
        // A non-const access detaches the list without changing it: then
        // one comparison, and the list is shared again.
        const bool same = hosts == indexed_;
        indexed_ = hosts;
        if (same)
            return lookUp(text);
        ++builds_;
        byName_.clear();
        byAddress_.clear();
        // From the last, so that the first of equal names stays.
        for (qsizetype i = hosts.size() - 1; i >= 0; --i) {
            byName_.insert(asciiUpper(hosts[i].Name), int(i));
            if (!hosts[i].IP.isEmpty())
                byAddress_.insert(hosts[i].IP, int(i));
        }
    }
    return lookUp(text);
}

int HostIndex::lookUp(const QString& text) const {
    const QString key = asciiUpper(text);
    const int byName = byName_.value(key, -1);
    const int byAddress = byAddress_.value(key, -1);
    // With one miss max returns the hit, with two it returns -1. When both hit, the earlier host
    // wins as in FindHost: 5 by name and 2 by address give 2.
    if (byName < 0 || byAddress < 0)
        return std::max(byName, byAddress);
    return std::min(byName, byAddress);
}

HostAddResult addHostToList(THostList& hosts, FavoriteHost host) {
    // Has to come before the search, which goes by the final name; after both steps the name * and
    // level 0 occur only together.
    if (host.Level == 0)
        host.Name = QStringLiteral("*");
    if (host.Name == QLatin1String("*"))
        host.Level = 0;
    const int found = FindHost(hosts, host.Name);
    // A listed host keeps its own colour, level and alias. FindHost also matches IPs, so a name
    // equal to a listed IP counts as existing.
    if (found >= 0) {
        hosts[found].Shown = true;
        return {found, true};
    }
    hosts.append(std::move(host));
    return {int(hosts.size() - 1), false};
}
