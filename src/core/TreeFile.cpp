// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TreeFile.h"

#include "winapi/codepage_qt.h"

#include <QFile>

#include <algorithm>

std::string formatTreeFile(const TreeLines& nodes) {
    QString text;
    for (const TreeLine& node : nodes) {
        text += QString(node.level, QLatin1Char('\t'));
        text += node.text;
        text += QLatin1String("\r\n");
    }
    return codepage::toAnsi(text);
}

namespace {

bool hasControlCharacter(QStringView text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

TreeLines parseTreeFile(std::string_view bytes) {
    // The code page keeps TAB, blank, CR and LF as they are: convert once.
    const QString text = codepage::fromAnsi(bytes);
    TreeLines nodes;
    int previous = -1; // level of the node before, -1 before the first
    int dropped = -1;  // level of a dropped node whose subtree goes with it, or -1
    qsizetype at = 0;
    const qsizetype end = text.size();
    while (at < end && nodes.size() < MaxTreeNodes) {
        qsizetype lineEnd = at;
        while (lineEnd < end && text[lineEnd] != QLatin1Char('\r') &&
               text[lineEnd] != QLatin1Char('\n'))
            ++lineEnd;
        qsizetype textStart = at;
        while (textStart < lineEnd &&
               (text[textStart] == QLatin1Char('\t') || text[textStart] == QLatin1Char(' ')))
            ++textStart;
        const qsizetype indent = textStart - at;
        const qsizetype length = lineEnd - textStart;

        at = lineEnd;
        if (at < end && text[at] == QLatin1Char('\r'))
            ++at;
        if (at < end && text[at] == QLatin1Char('\n'))
            ++at;

        if (length == 0)
            continue;
        if (dropped >= 0) {
            if (indent > dropped)
                continue;
            dropped = -1;
        }
        int level = 0;
        if (previous >= 0) {
            if (indent > previous + 1)
                break; // a jump of more than one level: the file is damaged
            level = int(indent);
        }
        const QStringView nodeText = QStringView(text).mid(textStart, length);
        if (hasControlCharacter(nodeText)) {
            // No name the scan would show: the node and what is below it go.
            dropped = level;
            continue;
        }
        nodes.append({level, nodeText.left(MaxNodeText).toString()});
        previous = level;
    }
    return nodes;
}

std::optional<TreeLines> readTreeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(MaxTreeFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (bytes.size() > MaxTreeFileBytes) {
        // The rest is not read: the line cut in two goes with it.
        bytes.truncate(MaxTreeFileBytes);
        const qsizetype lastEnd = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
        bytes.truncate(lastEnd + 1);
    }
    return parseTreeFile(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

vcl::ReplaceResult writeTreeFile(const QString& path, const TreeLines& nodes, QString* why) {
    return vcl::replaceFileAtomically(path, formatTreeFile(nodes), why);
}
