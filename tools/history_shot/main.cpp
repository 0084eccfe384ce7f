// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the main window with a history of sent and received messages (host
// colours, an alias, italics, a long wrapped text, all four status glyphs)
// into a PNG, so the look can be checked by eye:
//   xvfb-run -a build/tools/history_shot/history_shot [--dark] history.png [WIDTHxHEIGHT]
// With a size the window is drawn again at that outer size (as a user would
// drag it) into history-WIDTHxHEIGHT.png beside the first picture. --dark
// draws it under a dark palette, as a dark desktop theme gives.
#include "main_window/UWispel.h"
#include "util/Version.h"
#include "vcl/Forms.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    const bool dark = args.removeAll("--dark") > 0;
    if (args.size() != 1 && args.size() != 2) {
        std::fprintf(stderr, "usage: history_shot [--dark] OUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    if (dark) {
        QApplication::setStyle("Fusion");
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
        p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        p.setColor(QPalette::AlternateBase, QColor(0x2D, 0x2D, 0x2D));
        p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
        p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
        p.setColor(QPalette::Highlight, QColor(0x3D, 0x6F, 0xB0));
        p.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(p);
    }
    version::nameApplication();
    vcl::TApplication application;

    QTemporaryDir dir;
    QFile hosts(dir.filePath("wispel.hst"));
    if (!hosts.open(QIODevice::WriteOnly))
        return 1;
    // 0x00BBGGRR colours; BOSS-PC shows under its alias.
    hosts.write("BOSS-PC;192.168.0.5;1;000000C0;2;\xd8\xe5\xf4;\r\n"
                "SKLAD;;1;00008000;2;;\r\n"
                "BUH;;1;00A00000;1;;\r\n");
    hosts.close();
    // A small neighbourhood from the tree file, and no scan: the picture is
    // the same on every machine, and drawing it sends nothing to the network.
    QFile settings(dir.filePath("Wispel.ini"));
    QFile tree(dir.filePath("Wispel.nwk"));
    if (!settings.open(QIODevice::WriteOnly) || !tree.open(QIODevice::WriteOnly))
        return 1;
    settings.write("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\nSaveNet=1\r\n");
    settings.close();
    tree.write("Microsoft Windows Network\r\n"
               "\tOFFICE\r\n\t\tBoss-pc\r\n\t\tBuh\r\n\t\tSklad\r\n"
               "\tWORKGROUP\r\n\t\tServer01\r\n");
    tree.close();

    TfWispel form(dir.path());
    if (QTreeWidgetItem* network = form.findChild<QTreeWidget*>("tvNetWork")->topLevelItem(0);
        network && network->childCount())
        network->child(0)->setExpanded(true);
    application.ShowMainForm();
    form.SetWindowBounds(QRect(40, 40, 720, 520));
    // Up to five seconds for the window to be on screen.
    const QDeadlineTimer exposing(5000);
    while (!(form.windowHandle() && form.windowHandle()->isExposed()) && !exposing.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    if (!form.windowHandle() || !form.windowHandle()->isExposed())
        std::fprintf(stderr, "the window was not shown\n");
    form.HistoryStampClock.locale = QLocale(QLocale::Russian, QLocale::Russia);
    Settings.HistoryDateVisible = true;
    Settings.OutputItalic = true;

    form.PresentIncoming("BOSS-PC", "Зайди ко мне, пожалуйста, когда освободишься.");
    const int sent = form.ReserveHistoryRow();
    form.AddHistoryRow("BOSS-PC", "Иду.", HistoryDirection::Outgoing, sent);
    form.SetHistoryStatus(sent, StatusDelivered);
    form.PresentIncoming(
        "SKLAD", "Пришла партия бумаги: 40 коробок формата А4 и 10 коробок А3. Кто заказывал "
                 "картриджи для принтера в бухгалтерии, заберите их до пятницы, склад "
                 "закрывается на инвентаризацию. Накладные_лежат_в_общей_папке_на_сервере_склада");
    form.PresentIncoming("BUH", "Отчёт лежит здесь: "
                                "http://server01/share/otchety/2027/01/"
                                "kvartalnyj_otchet_buhgalterii_final_v3.xlsx");
    const int failed = form.ReserveHistoryRow();
    form.AddHistoryRow("PC-MISSING", "Ты на месте?", HistoryDirection::Outgoing, failed);
    form.SetHistoryStatus(failed, StatusFailed);
    Settings.MsgNewLine = true;
    form.PresentIncoming("Вася", "Обед в 13:00\r\nв столовой на втором этаже");
    const int pending = form.ReserveHistoryRow();
    form.AddHistoryRow("BUH", "Отчёт готов?", HistoryDirection::Outgoing, pending);
    form.UpdateClearButton();

    auto shoot = [&form,
                  grid = form.findChild<QAbstractItemView*>("sgHistory")](const QString& file) {
        for (int i = 0; i < 5; ++i) {
            const QDeadlineTimer pause(50);
            while (!pause.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            grid->viewport()->repaint();
        }
        if (form.grab().save(file))
            return true;
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    };
    const QString out = args[0];
    if (!shoot(out))
        return 1;
    if (args.size() == 2) {
        const QStringList size = args[1].split(u'x');
        if (size.size() != 2 || size[0].toInt() <= 0 || size[1].toInt() <= 0) {
            std::fprintf(stderr, "a size is WIDTHxHEIGHT, such as 1000x700\n");
            return 2;
        }
        form.SetWindowBounds(QRect(40, 40, size[0].toInt(), size[1].toInt()));
        QString sized = out;
        sized.insert(out.endsWith(".png") ? out.size() - 4 : out.size(), u'-' + args[1]);
        if (!shoot(sized))
            return 1;
    }
    return 0;
}
