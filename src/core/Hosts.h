// SPDX-License-Identifier: GPL-3.0-or-later
// The address book: hosts, their file "wispel.hst" and the look-ups on it.
#pragma once

#include "vcl/SafeFile.h"
#include "winapi/ascii_qt.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A host of the address book. Color is a colour value: 0x00BBGGRR, or
// 0x80000000 plus a system colour index.
struct FavoriteHost {
    QString Name;
    QString IP;
    bool Shown = true;
    std::uint32_t Color = 0;
    std::uint8_t Level = 2;
    QString Alias;

    bool operator==(const FavoriteHost&) const = default;
};

using THostList = QList<FavoriteHost>;

inline const QString HostFileName = QStringLiteral("wispel.hst");

// a and b are equal with a to z and the Cyrillic letters taken as upper
// case: what the user's own searches and completions compare, never the
// files or the wire.
bool sameUpToLetterCase(const QString& a, const QString& b);

// One line of the hosts file (without its line end) into a host.
FavoriteHost ParseHostLine(const QString& line);

// The line a host is written as, without the line end.
QString FormatHostLine(const FavoriteHost& host);

// The hosts of every line that is not blank; lines end in CR LF, LF or CR.
THostList parseHostFile(std::string_view bytes);

// An address book of a LAN is tens of kilobytes; a larger file is foreign or
// damaged and would fill the recipient box and the favourites for minutes.
constexpr std::size_t MaxHostFileBytes = 2 << 20;

// The whole file, as parseHostFile. nullopt when it cannot be opened or read
// or holds more than MaxHostFileBytes; state says why.
std::optional<THostList> readHostFile(const QString& path, vcl::ReadState* state = nullptr);

// The file's bytes: one line per host, ANSI code page, CR LF.
std::string formatHostFile(const THostList& hosts);

enum class HostSaveResult {
    Saved,
    NotCreated, // the new file could not be created: nothing was written
    WriteFailed // writing it failed; the old file is left as it was
};

// Writes the hosts, hidden ones included, in the ANSI code page with CR LF.
// The file is replaced in one step, so a crash or a full disk never leaves a
// half-written list behind. why, when given, says why a save failed.
HostSaveResult writeHostFile(const QString& path, const THostList& hosts, QString* why = nullptr);

// The hosts' names, in the list's order.
QStringList hostNames(const THostList& hosts);

// Index of the first host whose Name equals text (a to z compared without
// case) or whose non-empty IP equals text upper-cased; -1 when none.
int FindHost(const THostList& hosts, const QString& text);

// FindHost for look-ups repeated on every paint: the hosts' names are
// upper-cased once per version of the list into a table, and a look-up is
// one probe instead of upper-casing every host.
class HostIndex {
public:
    int find(const THostList& hosts, const QString& text);
    // How often the table was made: once per list that changed.
    std::uint64_t builds() const { return builds_; }

private:
    int lookUp(const QString& text) const;

    // Shares the indexed list's data. Any change to that list detaches it
    // from this copy, so a changed or replaced list is always seen.
    THostList indexed_;
    QHash<QString, int> byName_, byAddress_; // the first host of each
    std::uint64_t builds_ = 0;
};

// Adds a host to the list, or shows the one of that name. Level 0 makes the
// name "*" and the name "*" makes the level 0. Returns the index of the host
// and whether it was already there.
struct HostAddResult {
    int index;
    bool existed;
};
HostAddResult addHostToList(THostList& hosts, FavoriteHost host);
