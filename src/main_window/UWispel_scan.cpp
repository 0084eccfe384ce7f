// SPDX-License-Identifier: GPL-3.0-or-later
// The network panel's scan: the button, the gauge, the notice when there is
// no network, and the address look-up of the context menu.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "network/NetUtils.h"
#include "network/UthNW.h"
#include "vcl/Dialogs.h"

// --- the scan ---

void TfWispel::StartNetworkScan() {
    Scan.Start([this] { return fWispel == this && !ExitRequested; });
}

void TfWispel::sbTreeUpdNWClick() {
    if (sbTreeUpdNW->isChecked())
        StartNetworkScan();
    else
        Scan.Cancel();
}

void TfWispel::ShowScanProgress(int percent) {
    gNetView->setValue(percent);
    gNetView->setToolTip(QStringLiteral("Обзор сети: выполнено ") + QString::number(percent) +
                         QLatin1Char('%'));
}

void TfWispel::ShowNetworkUnavailable() {
    tvNetWork->clear();
    Scan.NetUnavailable = true;
    tvNetWork->viewport()->update();
}

void TfWispel::ClearNetworkUnavailable() {
    Scan.NetUnavailable = false;
}

void TfWispel::ShowScanButton(bool down) {
    sbTreeUpdNW->setChecked(down);
}

void TfWispel::ShowScanGauge(bool visible) {
    // Docked at the bottom inside Splitter2, the gauge sits right above it.
    gNetView->setVisible(visible);
    pNet->Aligner()->Realign();
}

// --- the notice ---

void TfWispel::tvNetWorkCustomDraw(QPainter& canvas) {
    if (!Scan.NetUnavailable)
        return;
    QWidget* view = tvNetWork->viewport();
    QFont font = tvNetWork->font();
    font.setPointSize(12);
    font.setBold(true);
    canvas.setFont(font);
    canvas.setPen(QColor(240, 128, 128));
    const QFontMetrics metrics(font);
    const QRect client = view->rect();
    const int middle = client.height() / 2;
    const QString first = QStringLiteral("Сеть"), second = QStringLiteral("недоступна");
    canvas.drawText((client.width() - metrics.horizontalAdvance(first)) / 2,
                    middle - metrics.height() + metrics.ascent(), first);
    canvas.drawText((client.width() - metrics.horizontalAdvance(second)) / 2,
                    middle + metrics.ascent(), second);
}

// --- "Определить IP адрес" ---

void TfWispel::nDetectIPClick() {
    QString name;
    if (PopupComponent == tvNetWork) {
        if (QTreeWidgetItem* node = tvNetWork->currentItem(); node && node->isSelected())
            name = node->text(0);
    } else if (PopupComponent == lbFavorits) {
        if (QListWidgetItem* item = lbFavorits->currentItem())
            name = item->text();
    } else if (PopupComponent == sgHistory) {
        HistoryModel* history = sgHistory->History();
        const int row = sgHistory->Row();
        if (history->HistoryCount() > 0 && row >= 0 && row < history->peerCount())
            name = history->peer(row);
    }
    const QString address = name.isEmpty() ? QString() : NameToIP(name);
    if (address.isEmpty())
        vcl::ShowNotice(QStringLiteral("Не удалось получить IP адрес."),
                        vcl::BoxModality::Application, this);
    else
        vcl::ShowNotice(QStringLiteral("Компьютер: ") + name + QStringLiteral("\r\nIP адрес: ") +
                            address,
                        vcl::BoxModality::Application, this);
}
