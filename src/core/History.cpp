// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/History.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Characters of the upper half of the Russian Windows page, by byte - 0x80
// (0x98, unused there, keeps its C1 control).
constexpr char16_t kRussianUpper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Kept in Ref::form: store writes Utf16 with two bytes a character and the other two forms with
// one; set and at count by the same widths.
enum Form : std::uint8_t { Latin1, Russian, Utf16 };

// The byte of a character in the Russian form; 0 when it has none (NUL
// itself is stored as Latin-1 or UTF-16).
unsigned char russianByte(char16_t c) {
    // ASCII keeps its value and U+0410 to U+044F run on from 0xC0, so only the 64 entries for 0x80
    // to 0xBF are searched. U+0451, entry 0x38, gives 0xB8.
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (c >= 0x0410 && c <= 0x044F)
        return static_cast<unsigned char>(c - 0x0410 + 0xC0);
    for (int i = 0; i < 0x40; ++i)
        if (kRussianUpper[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Smallest size of a block, and the amount of replaced bytes set tolerates before compacting.
constexpr std::size_t kBlockBytes = 256 << 10;

} // namespace

PackedTexts::PackedTexts(std::size_t emptyTexts) : refs_(emptyTexts) {}
PackedTexts::~PackedTexts() = default;

std::size_t PackedTexts::heldBytes() const {
    std::size_t held = 0;
    for (const Block& b : blocks_)
        held += b.size;
    return held;
}

// Packs text in the narrowest form that holds all of it and returns its place; append or set puts
// that into refs_.
PackedTexts::Ref PackedTexts::store(const QString& text) {
    Ref ref;
    ref.length = static_cast<std::uint32_t>(text.size());
    if (text.isEmpty())
        return ref;
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    bool latin1 = true, russian = true;
    // One pass tests both one-byte forms and stops once neither fits. NUL rules out Russian, where
    // russianByte's 0 means no byte, so NUL together with Cyrillic letters gives Utf16.
    for (qsizetype i = 0; i < n && (latin1 || russian); ++i) {
        const char16_t c = chars[i];
        latin1 = latin1 && c < 0x100;
        russian = russian && c != 0 && (c < 0x80 || russianByte(c) != 0);
    }
    ref.form = latin1 ? Latin1 : russian ? Russian : Utf16;
    const std::size_t bytes = std::size_t(n) * (ref.form == Utf16 ? 2 : 1);
    // A long text gets a block of its own; short ones share the last block.
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
        // Only the last block is filled further; the tail left in the one before stays unused
        // until compact or clear.
        Block b;
        b.size = std::max(bytes, kBlockBytes);
        b.bytes = std::make_unique_for_overwrite<char[]>(b.size);
        blocks_.push_back(std::move(b));
    }
    Block& b = blocks_.back();
    ref.block = static_cast<std::uint32_t>(blocks_.size() - 1);
    ref.offset = static_cast<std::uint32_t>(b.used);
    char* out = b.bytes.get() + b.used;
    if (ref.form == Utf16) {
        std::memcpy(out, chars, bytes);
    } else {
        for (qsizetype i = 0; i < n; ++i)
            out[i] = static_cast<char>(ref.form == Latin1 ? chars[i] : russianByte(chars[i]));
    }
    b.used += bytes;
    liveBytes_ += bytes;
    return ref;
}

void PackedTexts::append(const QString& text) {
    refs_.push_back(store(text));
}

// The new text goes to a fresh place, as it may need more bytes; the old ones stay in their block
// and move from the live to the replaced count. An index past the end throws.
void PackedTexts::set(std::size_t i, const QString& text) {
    const Ref old = refs_.at(i);
    const std::size_t oldBytes = std::size_t(old.length) * (old.form == Utf16 ? 2 : 1);
    liveBytes_ -= oldBytes;
    replacedBytes_ += oldBytes;
    refs_[i] = store(text);
    // Replaced texts are given back once they outweigh the live ones.
    if (replacedBytes_ > kBlockBytes && replacedBytes_ > liveBytes_)
        compact();
}

QString PackedTexts::at(std::size_t i) const {
    if (i >= refs_.size())
        return {};
    const Ref& ref = refs_[i];
    if (ref.length == 0)
        return {};
    const char* in = blocks_[ref.block].bytes.get() + ref.offset;
    if (ref.form == Utf16)
        return QString(reinterpret_cast<const QChar*>(in), qsizetype(ref.length));
    if (ref.form == Latin1)
        return QString::fromLatin1(in, qsizetype(ref.length));
    // The loop writes every character, so the string may start uninitialised. Byte 0xB8 takes
    // table entry 0x38, U+0451.
    QString text(qsizetype(ref.length), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (std::uint32_t k = 0; k < ref.length; ++k) {
        const auto byte = static_cast<unsigned char>(in[k]);
        out[k] = byte < 0x80 ? char16_t(byte) : kRussianUpper[byte - 0x80];
    }
    return text;
}

// All texts are unpacked first because clear drops the blocks that at reads from; appending them
// in order keeps every index and counts liveBytes_ anew. With 300000 bytes replaced, set calls
// this at 200000 live bytes but not at 400000.
void PackedTexts::compact() {
    std::vector<QString> all;
    all.reserve(refs_.size());
    for (std::size_t i = 0; i < refs_.size(); ++i)
        all.push_back(at(i));
    const std::size_t count = refs_.size();
    clear();
    refs_.reserve(count);
    for (const QString& text : all)
        append(text);
}

void PackedTexts::clear() {
    // Swapping with an empty vector frees the memory; vector's own clear would keep the capacity.
    std::vector<Ref>().swap(refs_);
    std::vector<Block>().swap(blocks_);
    liveBytes_ = replacedBytes_ = 0;
}

QString longTimeFormat(const QLocale& locale) {
    // Qt's long format names the time zone ("t"); the history shows none.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // A quote toggles the literal state, and a t inside quotes is plain text that stays.
        // HH:mm:ss t becomes HH:mm:ss, the blank left at the end going with the trim.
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

// A slot exists before its row does, so the view is told of the change only when the grid already
// reaches the slot. Any status but StatusFailed, or a failure without a reason, removes an earlier
// reason, so no stale tooltip remains.
void HistoryModel::setStatus(int slot, DeliveryStatus status, const QString& reason) {
    if (slot < 0 || slot >= HistoryCount())
        return;
    status_[std::size_t(slot)] = status;
    if (status == StatusFailed && !reason.isEmpty())
        reasons_.insert(slot, reason);
    else
        reasons_.remove(slot);
    if (slot < gridRowCount())
        emit dataChanged(index(slot, 0), index(slot, 0));
}

QString HistoryModel::failureReason(int slot) const {
    if (slot < 0 || slot >= HistoryCount() || status_[std::size_t(slot)] != StatusFailed)
        return {};
    return reasons_.value(slot);
}

QString HistoryModel::rowText(int row) const {
    return row >= 0 ? texts_.at(std::size_t(row)) : QString();
}

QString HistoryModel::peer(int row) const {
    if (row < 0 || std::size_t(row) >= peerOf_.size())
        return {};
    return peerNames_.at(qsizetype(peerOf_[std::size_t(row)]));
}

QStringList HistoryModel::peers() const {
    QStringList all;
    all.reserve(qsizetype(peerOf_.size()));
    for (std::uint32_t n : peerOf_)
        all.append(peerNames_.at(qsizetype(n)));
    return all;
}

bool HistoryModel::inProgress() const {
    return std::find(status_.begin(), status_.end(), StatusInProgress) != status_.end();
}

// Sends no signal to the view: the grid may stay shorter than the slots until fill catches up.
int HistoryModel::reserve() {
    status_.push_back(StatusInProgress);
    return HistoryCount() - 1;
}

int HistoryModel::appendIncoming() {
    status_.push_back(StatusIncoming);
    return HistoryCount() - 1;
}

// Slots may be filled in any order. With slots 0 to 2 reserved in an empty history and slot 2
// filled first, the grid grows from one row to three; rows 0 and 1 stay blank, with an empty peer,
// until their own fill.
bool HistoryModel::fill(int row, const QString& peer, const QString& text) {
    if (row < 0 || row >= HistoryCount())
        return false;
    const int count = HistoryCount();
    if (peerOf_.size() < std::size_t(count))
        peerOf_.resize(std::size_t(count), numberOf(QString()));
    peerOf_[std::size_t(row)] = numberOf(peer);

    // Rows have to be appended between beginInsertRows and endInsertRows, since views rely on the
    // announced range. Slot 0 alone adds none: it takes over the empty row the grid starts with.
    if (gridRowCount() < count) {
        beginInsertRows({}, gridRowCount(), count - 1);
        while (gridRowCount() < count)
            texts_.append(QString());
        endInsertRows();
    }
    texts_.set(std::size_t(row), text);
    emit dataChanged(index(row, 0), index(row, 1));
    return true;
}

bool HistoryModel::clear() {
    // A pending send still holds its slot index, which after the reset would lie outside the slots
    // or hit a newer one.
    if (inProgress())
        return false;
    beginResetModel();
    std::vector<DeliveryStatus>().swap(status_);
    reasons_ = {};
    std::vector<std::uint32_t>().swap(peerOf_);
    peerNames_ = {};
    peerNumbers_ = {};
    texts_.clear();
    texts_.append(QString());
    endResetModel();
    return true;
}

// Returns the peer's index in peerNames_. An unknown name goes into both the list and the hash,
// which must grow together; names that differ in case get separate numbers.
std::uint32_t HistoryModel::numberOf(const QString& peer) {
    auto known = peerNumbers_.constFind(peer);
    if (known != peerNumbers_.cend())
        return *known;
    const auto number = std::uint32_t(peerNames_.size());
    peerNames_.append(peer);
    peerNumbers_.insert(peer, number);
    return number;
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : gridRowCount();
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

// Column 0 has no display text; its status comes through StatusRole as an int. The blank row of an
// empty history has neither slot nor peer, hence the bounds checks before status_ and peerOf_ are
// read.
QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= gridRowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 1 ? QVariant(rowText(row)) : QVariant();
    case StatusRole:
        if (row >= HistoryCount())
            return {};
        return int(status_[std::size_t(row)]);
    case PeerRole:
        return std::size_t(row) < peerOf_.size() ? QVariant(peer(row)) : QVariant();
    case Qt::ToolTipRole: {
        const QString reason = failureReason(row);
        return reason.isEmpty() ? QVariant() : QVariant(reason);
    }
    }
    return {};
}
