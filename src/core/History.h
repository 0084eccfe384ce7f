// SPDX-License-Identifier: GPL-3.0-or-later
// The message history: its status slots, peers and row texts, and the
// composition of a row's text.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Per history row, one byte: delivered, failed, in progress (outgoing rows),
// incoming. Its number is also the index of the row's glyph.
enum class DeliveryStatus : std::uint8_t {
    Delivered = 0,
    Failed = 1,
    InProgress = 2,
    Incoming = 3
};
constexpr DeliveryStatus StatusDelivered = DeliveryStatus::Delivered;
constexpr DeliveryStatus StatusFailed = DeliveryStatus::Failed;
constexpr DeliveryStatus StatusInProgress = DeliveryStatus::InProgress;
constexpr DeliveryStatus StatusIncoming = DeliveryStatus::Incoming;
constexpr int glyphIndex(DeliveryStatus status) {
    return static_cast<int>(status);
}

enum class HistoryDirection { Outgoing = 0, Incoming = 1 };

// Where the stamp of a row comes from; tests put a fixed clock and locale here.
struct HistoryClock {
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QLocale locale;
};

// The locale's long time format as Windows means it: hours, minutes and
// seconds, without a time zone.
QString longTimeFormat(const QLocale& locale);

// Short date, long time, both (date first) or empty.
QString historyStamp(const QDateTime& when, const QLocale& locale, bool dateVisible,
                     bool timeVisible);

// prefix peer["(" stamp ")"] ": " [CR LF] text
QString composeHistoryRowText(const QString& prefix, const QString& peer, const QString& stamp,
                              bool msgNewLine, const QString& text);

// Texts kept compactly for a long history: in blocks of bytes, one byte a
// character where every character of a text is in Latin-1 or in the upper
// half of the Russian Windows page, two bytes otherwise. Clearing gives the
// blocks back.
class PackedTexts {
public:
    explicit PackedTexts(std::size_t emptyTexts = 0);
    ~PackedTexts();
    PackedTexts(PackedTexts&&) = default;
    std::size_t size() const { return refs_.size(); }
    void append(const QString& text);
    void set(std::size_t i, const QString& text);
    QString at(std::size_t i) const;
    void clear();
    // Bytes held in blocks, live texts and replaced ones (tests).
    std::size_t heldBytes() const;

private:
    struct Ref {
        std::uint32_t block = 0, offset = 0, length = 0; // length in characters
        std::uint8_t form = 0;
    };
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0, used = 0;
    };
    Ref store(const QString& text);
    void compact();
    std::vector<Ref> refs_;
    std::vector<Block> blocks_;
    std::size_t liveBytes_ = 0, replacedBytes_ = 0;
};

// The history as a two-column table: column 0 the status glyph, column 1 the
// row text. With no rows filled it shows one empty row.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { StatusRole = Qt::UserRole + 1, PeerRole };

    using QAbstractTableModel::QAbstractTableModel;

    int HistoryCount() const { return int(status_.size()); }
    DeliveryStatus status(int slot) const { return status_.at(std::size_t(slot)); }
    // reason: why a failed send failed, the row's tooltip; kept only with
    // StatusFailed and never part of the row's text.
    void setStatus(int slot, DeliveryStatus status, const QString& reason = {});
    QString failureReason(int slot) const;
    // The peer of a filled row ("" beyond); peerCount: up to the last
    // filled row.
    QString peer(int row) const;
    int peerCount() const { return int(peerOf_.size()); }
    QStringList peers() const; // all of them, made on each call

    // The text of a grid row ("" for a row not filled yet).
    QString rowText(int row) const;
    int gridRowCount() const { return int(texts_.size()); }
    bool inProgress() const;

    // A new slot in progress, not yet a row; returns its index.
    int reserve();
    // A new incoming slot; returns its index.
    int appendIncoming();
    // Fills row (a slot index) with its peer and text; the grid grows to
    // HistoryCount rows. Returns false for a row outside the slots.
    bool fill(int row, const QString& peer, const QString& text);
    // Empties everything; refused (false) while a slot is in progress.
    bool clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<DeliveryStatus> status_;
    QHash<int, QString> reasons_; // of the failed slots
    // Peers are few against rows: each row keeps the number of its peer.
    std::vector<std::uint32_t> peerOf_;
    QStringList peerNames_;
    QHash<QString, std::uint32_t> peerNumbers_;
    PackedTexts texts_{1}; // an empty history shows one empty row
    std::uint32_t numberOf(const QString& peer);
};
