// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's secondary windows: the settings dialog, the About box
// and the help file.
#include "main_window/UWispel.h"

#include "dialogs/UAbout.h"
#include "dialogs/UProp.h"
#include "vcl/Dialogs.h"
#include "winapi/codepage_qt.h"
#include "winapi/kernel32.h"
#include "winapi/shell32.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString HelpFileName = QStringLiteral("wispel.txt");

// Where an installed program keeps what it ships: share/wispel beside its bin folder.
QString dataFolderFile(const QString& name) {
    char path[4096];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return {};
    const QString exe = codepage::fromAnsi({path, n});
    return QFileInfo(exe).dir().absoluteFilePath("../share/wispel/" + name);
}

} // namespace

void TfWispel::OpenSettings(int page, int itemIndex) {
    const bool created = !fProp;
    if (created)
        fProp = new TfProp(this, *this);
    if (page >= 0 && page <= 127 && page < fProp->PageControl1->count())
        fProp->PageControl1->setCurrentIndex(page);
    if (itemIndex >= 0 && itemIndex < ItemToHost.size()) {
        fProp->PendingHostIndex = ItemToHost[itemIndex];
        if (!created)
            fProp->FillHostList();
    }
    // An open dialog comes to the front with its edits kept.
    fProp->show();
    fProp->raise();
    fProp->activateWindow();
}

void TfWispel::SettingsApplied() {
    FillHostCombo();
    UpdateRecipientInfo(); // the edited list may know the recipient otherwise
    update();
    FormPaint();
    cbLev->update();
    sgHistory->Refresh();
    ApplyTopmost();
}

void TfWispel::sbAboutClick() {
    if (!fAbout)
        fAbout = new TfAbout(this);
    fAbout->exec();
    // Closed: destroyed, so the next click makes a fresh one.
    delete fAbout;
}

void TfWispel::sbtHelpClick() {
    // The program's own folder (the current directory) first.
    QString file = HelpFileName;
    if (!QFileInfo::exists(file)) {
        const QString installed = dataFolderFile(HelpFileName);
        if (QFileInfo::exists(installed))
            file = QFileInfo(installed).canonicalFilePath();
    }
    const std::string ansi = codepage::toAnsi(file);
    const auto done = reinterpret_cast<std::uintptr_t>(
        ShellExecuteA(nullptr, "open", ansi.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // A desktop without a file opener would otherwise do nothing visible.
    if (done == SE_ERR_NOASSOC)
        vcl::OpenMessageBox(vcl::BoxKind::Notice,
                            QStringLiteral("Не найдена программа, которая может открыть файл "
                                           "справки:\r\n%1")
                                .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())),
                            {}, this);
}
