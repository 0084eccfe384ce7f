// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says about messages it cannot receive: one line per
// cause, in Russian, with what mends it.
#pragma once

#include "winapi/receive_obstacles.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

QStringList receiveNoticeTexts(const std::vector<obstacles::Obstacle>& list);

// The messages lost on the way in (a full queue dropped their datagrams) and
// the net sends refused (their senders were told): a line each, none for 0.
QStringList overflowNoticeTexts(std::uint64_t lost, std::uint64_t refused);

class QLabel;
class QWidget;

// The strip at the top of the history that shows those lines; hidden while
// there are none. Docked in a panel, it keeps the height its text needs at
// the panel's width.
class TReceiveNotice : public QObject {
    Q_OBJECT
public:
    explicit TReceiveNotice(QWidget* panel);
    void SetLines(const QStringList& lines);
    QStringList Lines() const { return lines_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    QWidget* panel_;
    QLabel* label_;
    QStringList lines_;
};
