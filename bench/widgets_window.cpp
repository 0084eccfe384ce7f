// SPDX-License-Identifier: GPL-3.0-or-later
// The second reference of the start-up benchmark: a window made of the same
// kinds of Qt widgets as the program's (splitters, labels, combo boxes, a
// tree, a table with a header, a list, a text editor, a line edit, tool
// buttons with icons, a progress bar, a tray icon), each with a line of text
// and nothing behind it. What it costs over the bare window is what Qt
// Widgets and the fonts cost for such a window; what the program costs over
// it is the program's own.
//   WISPEL_REPORT_FIRST_FRAME=1 build/bench/widgets_window [width height]
#include "app/FirstFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>

namespace {

QIcon plainIcon(QColor color) {
    QPixmap pm(16, 16);
    pm.fill(color);
    return QIcon(pm);
}

QToolButton* toolButton(const QIcon& icon, const QString& tip) {
    auto* b = new QToolButton;
    b->setIcon(icon);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QIcon icon = plainIcon(QColor(40, 95, 220));
    QApplication::setWindowIcon(icon);

    QWidget window;
    window.setWindowTitle(QStringLiteral("widgets"));
    auto* outer = new QHBoxLayout(&window);
    outer->setContentsMargins(2, 2, 2, 2);
    auto* columns = new QSplitter(Qt::Horizontal);
    outer->addWidget(columns);

    // Left: the recipients and favourites.
    auto* left = new QSplitter(Qt::Vertical);
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    auto* group = new QTreeWidgetItem(tree, {QStringLiteral("РАБОЧАЯ ГРУППА")});
    group->setIcon(0, icon);
    new QTreeWidgetItem(group, {QStringLiteral("КОМПЬЮТЕР")});
    group->setExpanded(true);
    auto* list = new QListWidget;
    list->addItem(QStringLiteral("Избранное"));
    left->addWidget(tree);
    left->addWidget(list);
    auto* progress = new QProgressBar;
    progress->setValue(40);
    auto* leftBox = new QWidget;
    auto* leftLayout = new QVBoxLayout(leftBox);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("Сеть")));
    leftLayout->addWidget(left);
    leftLayout->addWidget(progress);
    columns->addWidget(leftBox);

    // Right: the history over the composing box.
    auto* right = new QSplitter(Qt::Vertical);
    auto* model = new QStandardItemModel(1, 3, &window);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Время"), QStringLiteral("От кого"), QStringLiteral("Сообщение")});
    model->setItem(0, 0, new QStandardItem(QStringLiteral("12:00")));
    model->setItem(0, 1, new QStandardItem(QStringLiteral("КОМПЬЮТЕР")));
    model->setItem(0, 2, new QStandardItem(QStringLiteral("Привет")));
    auto* table = new QTableView;
    table->setModel(model);
    table->verticalHeader()->hide();
    right->addWidget(table);
    auto* compose = new QWidget;
    auto* composeLayout = new QVBoxLayout(compose);
    composeLayout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Кому:")));
    auto* to = new QComboBox;
    to->setEditable(true);
    to->addItem(QStringLiteral("КОМПЬЮТЕР"));
    top->addWidget(to, 1);
    auto* level = new QComboBox;
    level->addItem(QStringLiteral("Компьютер"));
    top->addWidget(level);
    composeLayout->addLayout(top);
    auto* text = new QPlainTextEdit(QStringLiteral("Текст сообщения"));
    composeLayout->addWidget(text, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Символов: 15")));
    bottom->addWidget(new QLineEdit(QStringLiteral("поиск")), 1);
    for (const char* tip : {"Отправить", "Настройки", "О программе", "Справка"})
        bottom->addWidget(toolButton(icon, QString::fromUtf8(tip)));
    composeLayout->addLayout(bottom);
    right->addWidget(compose);
    columns->addWidget(right);

    QSystemTrayIcon tray(icon);
    tray.setToolTip(QStringLiteral("widgets"));
    tray.show();

    window.resize(argc > 2 ? std::atoi(argv[1]) : 500, argc > 2 ? std::atoi(argv[2]) : 400);
    reportFirstFrame(&window);
    window.show();
    return app.exec();
}
