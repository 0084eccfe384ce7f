// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/shell32.h"

#include "winapi/codepage_qt.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Turns a shell open request into a URL for the desktop's opener, and the outcome into a number
// carried in an HINSTANCE. Targets with a scheme are passed on as URLs; others must exist as files
// first.
HINSTANCE result(std::uintptr_t code) {
    return reinterpret_cast<HINSTANCE>(code);
}

QString fromAnsi(LPCSTR text) {
    return text ? codepage::fromAnsi(text) : QString();
}

} // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR directory, int) {
    const QString verb = fromAnsi(operation);
    // A null or empty verb counts as "open".
    if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return result(SE_ERR_NOASSOC);
    const QString target = fromAnsi(file);
    if (target.isEmpty())
        return result(SE_ERR_FNF);

    // A scheme of two letters or more; "C:" would be a drive.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    QUrl url;
    if (scheme.match(target).hasMatch()) {
        url = QUrl(target);
    } else {
        const QString base = directory && *directory ? fromAnsi(directory) : QDir::currentPath();
        // The base directory matters only for a relative target; an absolute path ignores it.
        const QFileInfo info(QDir(base), target);
        if (!info.exists())
            return result(SE_ERR_FNF);
        url = QUrl::fromLocalFile(info.absoluteFilePath());
    }
    if (!url.isValid())
        return result(SE_ERR_FNF);
    // Callers test for more than 32, so 42 reads as success and 31 as failure.
    return result(QDesktopServices::openUrl(url) ? 42 : SE_ERR_NOASSOC);
}
