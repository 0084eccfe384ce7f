// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Registry.h"

#include "vcl/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vcl {

namespace desktopentry {

namespace {

bool isReserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// The string-value escapes: backslash, line breaks and tabs.
QString escapeString(const QString& value) {
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    // parseEntry trims the raw value before it undoes the escapes, so a plain leading space would
    // be lost; \s survives the trim and turns back into a space.
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QLatin1String("\\s"));
    return out;
}

QString unescapeString(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default: // not an escape: kept for the quoting rule
            out += QLatin1Char('\\');
            out += value[i];
        }
    }
    return out;
}

} // namespace

// Adds two layers of escaping, the inner one for the command line and the outer one for the file.
// The path /opt/a b$c becomes "/opt/a b\$c" after quoting and "/opt/a b\\$c" in the file; a plain
// /usr/bin/app passes unchanged.
QString quoteExecArgument(const QString& argument) {
    QString arg = argument;
    arg.replace(QLatin1Char('%'), QLatin1String("%%")); // no field code
    // An empty argument needs the quotes too: without them splitExec would find no argument at
    // all.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        quote = quote || isReserved(c);
    if (quote) {
        QString quoted = QStringLiteral("\"");
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = quoted + QLatin1Char('"');
    }
    return escapeString(arg);
}

// Blanks end an argument only outside quotes, and quoted and plain pieces that touch are joined:
// a"b c"d gives the single argument ab cd. inArg, not the length of current, marks an argument as
// begun, so "" yields an empty argument while a run of blanks yields none.
std::optional<QStringList> splitExec(const QString& value) {
    QStringList args;
    QString current;
    bool inArg = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg)
                args.append(current);
            current.clear();
            inArg = false;
        } else if (c == QLatin1Char('"')) {
            inArg = true;
            for (++i;; ++i) {
                if (i >= value.size())
                    return std::nullopt; // unterminated quote
                if (value[i] == QLatin1Char('"'))
                    break;
                // Inside quotes a backslash or the first % of a pair is dropped and the next
                // character taken literally, so \" does not close the argument and %% gives one %.
                const bool escaped = value[i] == QLatin1Char('\\') ||
                                     (value[i] == QLatin1Char('%') && i + 1 < value.size() &&
                                      value[i + 1] == QLatin1Char('%'));
                if (escaped && i + 1 < value.size())
                    ++i;
                current += value[i];
            }
        } else if (c == QLatin1Char('%') && i + 1 < value.size() && value[i + 1] == c) {
            current += c;
            ++i;
            inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args.append(current);
    return args;
}

QByteArray formatAutostartEntry(const QString& name, const QString& path) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n");
    // Escaping turns a line break in the name into \n, so the name cannot end its line and begin
    // another key.
    text += QLatin1String("Name=") + escapeString(name) + QLatin1Char('\n');
    text += QLatin1String("Exec=") + quoteExecArgument(path) + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    return text.toUtf8();
}

std::optional<ParsedEntry> parseEntry(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    bool inGroup = false;
    bool seenGroup = false;
    ParsedEntry entry;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only while this group is the current one; another group's header switches
            // inGroup off, while seenGroup stays set.
            inGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
            seenGroup = seenGroup || inGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeString(line.mid(eq + 1).trimmed());
        // Only the exact text true hides the entry, and when a key is repeated the last one wins.
        if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
    }
    if (!seenGroup)
        return std::nullopt;
    return entry;
}

} // namespace desktopentry

namespace {

// Larger files are no entry of ours or anyone's; they are not read whole.
constexpr qint64 MaxEntrySize = 64 * 1024;

// Makes keys comparable whatever their slash direction, outer slashes and letter case:
// /Software/Microsoft/ and \software\microsoft both give software\microsoft.
QString normalisedKey(QString key) {
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key.toLower();
}

std::optional<desktopentry::ParsedEntry> readEntry(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte over the limit is requested, so that a file of exactly 65536 bytes is accepted and
    // a longer one is recognised without reading the rest.
    const QByteArray bytes = file.read(MaxEntrySize + 1);
    if (bytes.size() > MaxEntrySize)
        return std::nullopt;
    return desktopentry::parseEntry(bytes);
}

} // namespace

bool TRegistry::OpenKey(const QString& key, bool) {
    // RootKey is looked at only here, so changing it later has no effect until the next call. A
    // key that does not match also closes one opened before.
    open_ = RootKey == TRootKey::HKEY_CURRENT_USER && normalisedKey(key) == normalisedKey(RunKey);
    return open_;
}

void TRegistry::CloseKey() {
    open_ = false;
}

void TRegistry::requireOpen() const {
    if (!open_)
        throw ERegistryException("Раздел реестра не открыт");
}

QString TRegistry::AutostartFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid and is ignored, as the base directory rules say.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QLatin1String("/.config");
    return config + QLatin1String("/autostart");
}

QString TRegistry::ValueFile(const QString& name) {
    // A file name the desktops accept: letters, digits, '-' and '_'.
    QString base;
    for (QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        base += plain ? c : QLatin1Char('_');
    }
    // The name 7zip becomes _7zip, and an empty name becomes a single underscore.
    if (base.isEmpty() || base[0].isDigit())
        base.prepend(QLatin1Char('_'));
    return AutostartFolder() + QLatin1Char('/') + base + QLatin1String(".desktop");
}

QString TRegistry::ReadString(const QString& name) const {
    requireOpen();
    const auto entry = readEntry(ValueFile(name));
    if (!entry || entry->hidden)
        return {};
    const auto args = desktopentry::splitExec(entry->exec);
    if (!args)
        return entry->exec; // broken quoting still names something to start
    return args->isEmpty() ? QString() : args->first();
}

void TRegistry::WriteString(const QString& name, const QString& path) {
    requireOpen();
    const QString folder = AutostartFolder();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw ERegistryException(
            QStringLiteral("Не удалось создать папку автозапуска %1").arg(folder).toStdString());
    const QString file = ValueFile(name);
    // A folder in the file's place is refused before any temporary file is made. ValueFile
    // replaces characters in the file name only; the Name key still carries the name as given,
    // escaped.
    if (QFileInfo(file).isDir() ||
        replaceFileAtomically(file, desktopentry::formatAutostartEntry(name, path).toStdString()) !=
            ReplaceResult::Replaced)
        throw ERegistryException(
            QStringLiteral("Не удалось записать файл автозапуска %1").arg(file).toStdString());
}

void TRegistry::DeleteValue(const QString& name) {
    requireOpen();
    const QString file = ValueFile(name);
    const QFileInfo info(file);
    // exists() follows links and is false for one whose target is gone; the isSymLink test lets
    // such a link be removed as well.
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isDir() || !QFile::remove(file))
        throw ERegistryException(
            QStringLiteral("Не удалось удалить файл автозапуска %1").arg(file).toStdString());
}

} // namespace vcl
