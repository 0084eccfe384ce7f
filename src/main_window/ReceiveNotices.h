// What the window says about messages it cannot receive: one line per
// cause, in Russian, with what mends it.
#pragma once

#include "winapi/receive_obstacles.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

QStringList receiveNoticeTexts(const std::vector<obstacles::Obstacle>& list);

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
