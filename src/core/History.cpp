#include "core/History.h"

#include <algorithm>

QString longTimeFormat(const QLocale& locale) {
    // Qt's long format names the time zone ("t"); the history shows none.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.trimmed();
}

QString historyStamp(const QDateTime& when, const QLocale& locale, bool dateVisible,
                     bool timeVisible) {
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    const QString time = locale.toString(when.time(), longTimeFormat(locale));
    if (dateVisible && timeVisible)
        return date + u' ' + time;
    if (dateVisible)
        return date;
    if (timeVisible)
        return time;
    return {};
}

QString composeHistoryRowText(const QString& prefix, const QString& peer, const QString& stamp,
                              bool msgNewLine, const QString& text) {
    QString row = prefix + peer;
    if (!stamp.isEmpty())
        row += u'(' + stamp + u')';
    row += QStringLiteral(": ");
    if (msgNewLine)
        row += QStringLiteral("\r\n");
    return row + text;
}

void HistoryModel::setStatus(int slot, DeliveryStatus status, const QString& reason) {
    if (slot < 0 || slot >= HistoryCount())
        return;
    status_[std::size_t(slot)] = status;
    const QString kept = status == StatusFailed ? reason : QString();
    if (!kept.isEmpty() && reasons_.size() <= std::size_t(slot))
        reasons_.resize(std::size_t(slot) + 1);
    if (std::size_t(slot) < reasons_.size())
        reasons_[std::size_t(slot)] = kept;
    if (slot < gridRowCount())
        emit dataChanged(index(slot, 0), index(slot, 0));
}

QString HistoryModel::failureReason(int slot) const {
    if (slot < 0 || slot >= HistoryCount() || status_[std::size_t(slot)] != StatusFailed ||
        std::size_t(slot) >= reasons_.size())
        return {};
    return reasons_[std::size_t(slot)];
}

QString HistoryModel::rowText(int row) const {
    return row >= 0 && row < texts_.size() ? texts_[row] : QString();
}

bool HistoryModel::inProgress() const {
    return std::find(status_.begin(), status_.end(), StatusInProgress) != status_.end();
}

int HistoryModel::reserve() {
    status_.push_back(StatusInProgress);
    return HistoryCount() - 1;
}

int HistoryModel::appendIncoming() {
    status_.push_back(StatusIncoming);
    return HistoryCount() - 1;
}

bool HistoryModel::fill(int row, const QString& peer, const QString& text) {
    if (row < 0 || row >= HistoryCount())
        return false;
    const int count = HistoryCount();
    while (peers_.size() < count)
        peers_.append(QString());
    peers_[row] = peer;

    if (texts_.size() < count) {
        beginInsertRows({}, int(texts_.size()), count - 1);
        while (texts_.size() < count)
            texts_.append(QString());
        endInsertRows();
    }
    texts_[row] = text;
    emit dataChanged(index(row, 0), index(row, 1));
    return true;
}

bool HistoryModel::clear() {
    if (inProgress())
        return false;
    beginResetModel();
    status_.clear();
    reasons_.clear();
    peers_.clear();
    texts_ = QStringList{QString()};
    endResetModel();
    return true;
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(texts_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= texts_.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 1 ? QVariant(texts_[row]) : QVariant();
    case StatusRole:
        if (row >= HistoryCount())
            return {};
        return int(status_[std::size_t(row)]);
    case PeerRole:
        return row < peers_.size() ? QVariant(peers_[row]) : QVariant();
    case Qt::ToolTipRole: {
        const QString reason = failureReason(row);
        return reason.isEmpty() ? QVariant() : QVariant(reason);
    }
    }
    return {};
}
