// Draws the main window with a history of sent and received messages (host
// colours, an alias, italics, a long wrapped text, all four status glyphs)
// into a PNG, so the look can be checked by eye:
//   xvfb-run -a build/tools/history_shot/history_shot [--dark] history.png
// --dark draws it under a dark palette, as a dark desktop theme gives.
#include "app/Version.h"
#include "main_window/UWispel.h"
#include "vcl/Forms.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool dark = argc == 3 && std::strcmp(argv[1], "--dark") == 0;
    if (argc != 2 && !dark) {
        std::fprintf(stderr, "usage: history_shot [--dark] OUT.png\n");
        return 2;
    }
    const char* out = argv[argc - 1];
    QApplication app(argc, argv);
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
    if (QTreeWidgetItem* network = form.tvNetWork->topLevelItem(0);
        network && network->childCount())
        network->child(0)->setExpanded(true);
    application.ShowMainForm();
    form.SetWindowBounds(QRect(40, 40, 720, 520));
    if (!QTest::qWaitForWindowExposed(&form))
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
    const int failed = form.ReserveHistoryRow();
    form.AddHistoryRow("PC-MISSING", "Ты на месте?", HistoryDirection::Outgoing, failed);
    form.SetHistoryStatus(failed, StatusFailed);
    Settings.MsgNewLine = true;
    form.PresentIncoming("Вася", "Обед в 13:00\r\nв столовой на втором этаже");
    const int pending = form.ReserveHistoryRow();
    form.AddHistoryRow("BUH", "Отчёт готов?", HistoryDirection::Outgoing, pending);
    form.UpdateClearButton();

    for (int i = 0; i < 5; ++i) {
        QTest::qWait(50);
        form.sgHistory->viewport()->repaint();
    }
    if (!form.grab().save(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}
