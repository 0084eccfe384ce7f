// SPDX-License-Identifier: GPL-3.0-or-later
// The registry accessor, for the one key the program uses: the Run key of
// HKEY_CURRENT_USER. On Linux that key is the XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart by default), and each of
// its values is one desktop entry file there, which the desktop runs at logon.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace vcl {

// A refused registry change; what() says what and where, in Russian.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TRootKey { HKEY_CURRENT_USER };

inline const QString RunKey =
    QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\");

class TRegistry {
public:
    TRootKey RootKey = TRootKey::HKEY_CURRENT_USER;

    // Only the Run key exists. Opening it never creates the folder: that
    // waits for the first write, so reading leaves the disk as it was.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();

    // The program a value starts ("" when the value is missing, hidden or
    // has no command).
    QString ReadString(const QString& name) const;
    // Replaces the value with a command that starts the program at path.
    // Throws ERegistryException when the folder or the file is refused.
    void WriteString(const QString& name, const QString& path);
    // A missing value is no error. Throws ERegistryException when the file
    // cannot be removed.
    void DeleteValue(const QString& name);

    // The folder the Run key maps onto, and the file of one value.
    static QString AutostartFolder();
    static QString ValueFile(const QString& name);

private:
    void requireOpen() const;
    bool open_ = false;
};

// Desktop entry helpers, apart for the tests.
namespace desktopentry {

// One argument of an Exec line, quoted when it must be, then escaped as a
// string value.
QString quoteExecArgument(const QString& argument);
// The arguments of an Exec value as the file holds it; nullopt when its
// quoting is broken.
std::optional<QStringList> splitExec(const QString& value);
// The whole file for a program started at logon.
QByteArray formatAutostartEntry(const QString& name, const QString& path);

struct ParsedEntry {
    bool hidden = false;
    QString exec; // the raw value, string escapes undone
};
// The keys of the [Desktop Entry] group that decide whether it runs;
// nullopt when the text has no such group.
std::optional<ParsedEntry> parseEntry(const QByteArray& text);

} // namespace desktopentry

} // namespace vcl
