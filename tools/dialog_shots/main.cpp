// SPDX-License-Identifier: GPL-3.0-or-later
// Draws every page of the settings dialog and the About box into PNG files
// of a folder, with a few hosts and the default settings, so their look can
// be checked by eye (scripts/screenshots runs it under Xvfb).
#include "dialogs/UAbout.h"
#include "dialogs/UProp.h"
#include "main_window/UWispel.h"
#include "util/Version.h"
#include "vcl/Forms.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

bool save(QWidget* w, const QString& path) {
    QTest::qWait(100);
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_shots OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    version::nameApplication();
    vcl::TApplication application;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;

    QTemporaryDir dir;
    QTemporaryDir config; // the autostart box reads a private folder
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QFile hosts(dir.filePath("wispel.hst"));
    if (!hosts.open(QIODevice::WriteOnly))
        return 1;
    // 0x00BBGGRR colours; BOSS-PC shows under its alias.
    hosts.write("BOSS-PC;192.168.0.5;1;000000C0;2;\xd8\xe5\xf4;\r\n"
                "SKLAD;;1;00008000;2;;\r\n"
                "BUH;;0;00A00000;1;;\r\n"
                "*;;1;00000000;0;\xc2\xf1\xff \xf1\xe5\xf2\xfc;\r\n");
    hosts.close();

    TfWispel form(dir.path());
    application.ShowMainForm();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "the window was not shown\n");

    bool ok = true;
    const char* names[] = {"settings-main.png", "settings-history.png", "settings-hosts.png",
                           "settings-net.png"};
    for (int page = 0; page < 4; ++page) {
        form.OpenSettings(page, -1);
        if (!QTest::qWaitForWindowExposed(fProp))
            std::fprintf(stderr, "the settings dialog was not shown\n");
        ok = save(fProp, out.filePath(names[page])) && ok;
    }
    // The kind list of the hosts page, open on its longest item.
    form.OpenSettings(2, -1);
    fProp->cbLev->setCurrentIndex(1);
    fProp->cbLev->showPopup();
    ok = save(fProp->cbLev->view()->window(), out.filePath("settings-hosts-kinds.png")) && ok;
    fProp->cbLev->hidePopup();
    fProp->close();

    TfAbout about(&form);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about))
        std::fprintf(stderr, "the About box was not shown\n");
    ok = save(&about, out.filePath("about.png")) && ok;
    about.rxlWebMouseMove();
    ok = save(&about, out.filePath("about-hover.png")) && ok;
    return ok ? 0 : 1;
}
