// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window keeps its files, and the files it must leave alone.
#include "main_window/UWispel.h"

#include "vcl/Dialogs.h"
#include "winapi/codepage_qt.h"
#include "winapi/kernel32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <string>
#include <unistd.h>

namespace {

// The program's folder as the ANSI path of the executable names it; empty
// when that path names no folder: letters the ANSI code page lacks come back
// as '?', and no file name holds a wildcard.
QString programFolder() {
    char path[4096];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return {};
    const std::string ansi(path, n);
    if (ansi.find_first_of("?*") != std::string::npos)
        return {};
    return QFileInfo(codepage::fromAnsi(ansi)).absolutePath();
}

} // namespace

QString TfWispel::DefaultExeDir() {
    const QString program = programFolder();
    // An installed program (its data folder share/wispel beside bin/) keeps
    // the files per user also when root could write into its folder.
    const bool installed = !program.isEmpty() && QFileInfo(program + "/../share/wispel").isDir();
    if (!program.isEmpty() && !installed &&
        ::access(QFile::encodeName(program).constData(), W_OK | X_OK) == 0)
        return program + '/';
    // An installed program's folder is read-only: keep the files per user,
    // starting from the ones shipped beside the program.
    if (!program.isEmpty())
        shippedDir_ = program + '/';
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid and is ignored, as the base directory rules say.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + "/.config";
    QString own = config + "/wispel";
    QDir().mkpath(own);
    return own + '/';
}

QString TfWispel::startingFile(const QString& name) const {
    const QString own = ExeDir + name;
    return shippedDir_.isEmpty() || QFileInfo::exists(own) ? own : shippedDir_ + name;
}

void TfWispel::noteUnreadable(const QString& path, vcl::ReadState state) {
    if (state != vcl::ReadState::Denied && state != vcl::ReadState::Failed &&
        state != vcl::ReadState::TooLarge)
        return;
    // Written over, it would lose what it holds: no save replaces it.
    leftAlone_.append(path);
    const QString why = state == vcl::ReadState::Denied ? QStringLiteral("нет права на чтение")
                        : state == vcl::ReadState::TooLarge ? QStringLiteral("файл слишком большой")
                                                            : QStringLiteral("ошибка чтения");
    const QString text = QStringLiteral("Не удалось прочитать файл %1: %2.\nWispel оставит этот "
                                        "файл как есть и не будет сохранять в него изменения.")
                             .arg(QDir::toNativeSeparators(path), why);
    // Once the window is up; the start goes on meanwhile.
    QTimer::singleShot(0, this,
                       [this, text] { vcl::OpenMessageBox(vcl::BoxKind::Error, text, {}, this); });
}

bool TfWispel::leftAlone(const QString& path) const {
    return leftAlone_.contains(path);
}
