// SPDX-License-Identifier: GPL-3.0-or-later
// The network tree's file "Wispel.nwk": one line per node in depth-first
// order, as many TABs as the node's level, the text in the ANSI code page,
// CR LF.
#pragma once

#include "vcl/SafeFile.h"

#include <QList>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

inline const QString TreeFileName = QStringLiteral("Wispel.nwk");

// One node: its depth (0 for a root) and its text.
struct TreeLine {
    int level = 0;
    QString text;
    bool operator==(const TreeLine&) const = default;
};
using TreeLines = QList<TreeLine>;

// What a file may hold before the rest is left unread: a LAN's tree is a
// few thousand nodes, a damaged or foreign file must not hold up start-up.
constexpr qsizetype MaxTreeFileBytes = 8 << 20;
constexpr qsizetype MaxTreeNodes = 50000;
constexpr qsizetype MaxNodeText = 255;

// The file's bytes for nodes in depth-first order (levels as given).
std::string formatTreeFile(const TreeLines& nodes);

// The nodes of a file. Lines end in CR LF, CR or LF; each leading TAB or
// blank counts one level; the first line is a root whatever its indent; a
// line more than one level deeper than the node before ends the reading,
// and the nodes before it are kept. Lines without text are skipped, a node
// whose text holds a control character (NUL, an inner TAB, ...) is dropped
// with the nodes below it, as the scan drops such names, a text longer than
// MaxNodeText is cut, and at most MaxTreeNodes are read. The levels returned
// are the nodes' depths in the tree.
TreeLines parseTreeFile(std::string_view bytes);

// The first MaxTreeFileBytes of the file, as parseTreeFile (a line cut by
// that limit is dropped). nullopt when the file cannot be opened or read.
std::optional<TreeLines> readTreeFile(const QString& path);

// Replaces the file in one step, so a crash or a full disk never leaves a
// half-written tree behind. why, when given, says why a save failed.
vcl::ReplaceResult writeTreeFile(const QString& path, const TreeLines& nodes,
                                 QString* why = nullptr);
