// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/HistoryGrid.h"

#include "vcl/Colors.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Height of a row until it is measured; RowChanged and applyPendingHeights then set the measured
// one.
constexpr int DefaultRowHeight = 15;
constexpr int EmptyRowHeight = 10;

} // namespace

// Passes the cell to paintCell and never calls the base paint, so the style's selection and focus
// looks do not appear.
class THistoryGrid::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(THistoryGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        grid_->paintCell(*painter, option.rect, index.row(), index.column());
    }

private:
    THistoryGrid* grid_;
};

THistoryGrid::THistoryGrid(QWidget* parent)
    : QTableView(parent), model_(new HistoryModel(this)), delegate_(new Delegate(this)) {
    // Hidden before the model comes: a shown header would measure the
    // captions of all its sections for nothing.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setModel(model_);
    setItemDelegate(delegate_);
    paintHold_.setSingleShot(true);
    // Enabling the updates again paints what came meanwhile.
    connect(&paintHold_, &QTimer::timeout, this, [this] {
        // SetRow comes before the updates are switched on again, so the scrolling and the burst's
        // rows show in the same paint.
        if (std::exchange(showLastPending_, false))
            SetRow(RowCount() - 1);
        setUpdatesEnabled(true);
    });
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The style's own minimum could raise small rows; with 1 the header accepts EmptyRowHeight as
    // it is.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(13);
    setFont(f);
    SetColor(color_);
    SetFontColor(fontColor_);

    // A view that shows the end of the history keeps showing it while rows
    // are measured again (a narrower or wider grid, a resized window); one
    // the user scrolled up stays where he left it.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { showsEnd_ = value >= bar->maximum(); });
    // When rows grow, the maximum rises but the value stays, so showsEnd_ still tells how things
    // stood before the change. A bar at 200 of 200 whose range grows to 230 is moved to 230; one
    // at 150 is left alone.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (showsEnd_)
            bar->setValue(maximum);
    });
    // Connected after setModel, so the vertical header has taken in the new rows before rowsAdded
    // sets their heights.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsAdded(first, last); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { modelReset(); });
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                for (int row = from.row(); row <= to.row(); ++row)
                    RowChanged(row);
            });
    // No signal announces what the model already holds, so measuredAt_ gets its first size here.
    modelReset();
}

THistoryGrid::~THistoryGrid() = default;

void THistoryGrid::SetColor(std::uint32_t value) {
    color_ = value;
    QPalette p = palette();
    p.setColor(QPalette::Base, colorFromValue(value));
    setPalette(p);
    viewport()->update();
}

void THistoryGrid::SetFontColor(std::uint32_t value) {
    fontColor_ = value;
    QPalette p = palette();
    p.setColor(QPalette::Text, colorFromValue(value));
    setPalette(p);
    viewport()->update();
}

int THistoryGrid::Row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void THistoryGrid::SetRow(int row) {
    // Also catches the -1 that ShowLastRow passes when there are no rows.
    if (row < 0 || row >= RowCount())
        return;
    // Measured at the present width, so all of it comes into view.
    if (measuredAt_[std::size_t(row)] != columnWidth(1))
        RowChanged(row);
    const QModelIndex index = model_->index(row, 1);
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

int THistoryGrid::RowHeight(int row) const {
    return rowHeight(row);
}

int THistoryGrid::RowAt(QPoint viewportPoint) const {
    return rowAt(viewportPoint.y());
}

const FontMeasurer& THistoryGrid::measurer() const {
    // Built on first use and kept, since layouts ask for it constantly; changeEvent drops it when
    // the font changes.
    if (!measurer_)
        measurer_ = std::make_unique<FontMeasurer>(font());
    return *measurer_;
}

// Gathers what layoutHistoryCell needs, for painting and measuring alike, so both wrap the text
// the same way. The look is handed out too, which saves paintCell a second lookup for the colour.
HistoryCellInput THistoryGrid::cellInput(int row, const QRect& rect, NameLook& look) const {
    HistoryCellInput in;
    in.text = model_->rowText(row);
    const int count = model_->HistoryCount();
    // The model can have a row without a history entry behind it, so status is asked only for rows
    // below the count.
    in.italic = count > 0 && row < count && IsItalic && IsItalic(model_->status(row));
    const QString peer = model_->data(model_->index(row, 1), HistoryModel::PeerRole).toString();
    look = LookUpName ? LookUpName(peer) : NameLook{peer, std::nullopt};
    in.name = look.name;
    in.left = rect.left();
    in.top = rect.top();
    // One past the last pixel: left 16 and width 200 give 216, where QRect::right() would give
    // 215.
    in.right = rect.left() + rect.width();
    in.rowHeight = rowHeight(row);
    return in;
}

HistoryCellLayout THistoryGrid::LayoutRow(int row, int width) const {
    NameLook look;
    // Left and top may be 0 because the needed height depends on the width alone; the rectangle's
    // height is not read.
    return layoutHistoryCell(cellInput(row, QRect(0, 0, width, 1), look), measurer());
}

int THistoryGrid::neededHeight(const HistoryCellLayout& layout) const {
    // The glyph column keeps a filled history's rows at least one image high.
    if (model_->HistoryCount() > 0)
        return std::max(layout.neededHeight, ImageSize);
    return layout.neededHeight;
}

void THistoryGrid::RowChanged(int row) {
    if (row < 0 || row >= RowCount())
        return;
    const int width = columnWidth(1);
    // The layout starts from the row's current height, so a row with no text after the name keeps
    // the height it has.
    const int height = neededHeight(LayoutRow(row, width));
    measuredAt_[std::size_t(row)] = width;
    if (height != rowHeight(row))
        setRowHeight(row, height);
}

void THistoryGrid::Refresh() {
    viewport()->update();
}

void THistoryGrid::CoalescePaint() {
    // Rows closer together than this belong to one burst.
    constexpr int kBurstGapMs = 50;
    // How long the painting of a burst's rows waits at most.
    constexpr int kBurstPaintMs = 40;
    // Rows at 0, 30 and 60 ms: the first is painted at once, the second starts the hold, and the
    // third finds the timer running and joins it. The running timer is not started anew, so a long
    // burst still paints every time the hold ends.
    const bool inBurst = sinceLastRow_.isValid() && sinceLastRow_.elapsed() < kBurstGapMs;
    // Restarted for every row, even one that starts no hold, because the gap counts from the
    // previous row and not from the start of the burst.
    sinceLastRow_.start();
    if (!inBurst || paintHold_.isActive())
        return;
    setUpdatesEnabled(false);
    paintHold_.start(kBurstPaintMs);
}

void THistoryGrid::ShowLastRow() {
    if (paintHold_.isActive()) {
        // The row number is worked out when the hold ends, so rows that come until then are
        // counted.
        showLastPending_ = true;
        return;
    }
    SetRow(RowCount() - 1);
}

void THistoryGrid::paintCell(QPainter& painter, const QRect& rect, int row, int column) {
    painter.save();
    // Fills the cell with the grid's own colour, also when the row is the current one.
    painter.fillRect(rect, colorFromValue(color_));
    const int count = model_->HistoryCount();
    if (column == 0) {
        if (count > 0 && row < count && DrawImage)
            DrawImage(painter, rect.left(), rect.top(), glyphIndex(model_->status(row)));
        painter.restore();
        return;
    }

    NameLook look;
    const HistoryCellInput in = cellInput(row, rect, look);
    const FontMeasurer& m = measurer();
    const HistoryCellLayout layout = layoutHistoryCell(in, m);

    const QColor text = textColorOn(fontColor_, color_);
    const TextStyle plain{false, in.italic};
    const TextStyle bold{true, in.italic};
    for (const HistoryRun& run : layout.runs) {
        if (run.text.isEmpty())
            continue;
        const bool isName = run.kind == HistoryRun::Name;
        const QFont font = m.font(isName ? bold : plain);
        painter.setFont(font);
        painter.setPen(isName && look.color ? *look.color : text);
        // drawText wants the baseline while run.at is the top, so the ascent is added: top 20 and
        // ascent 11 draw at 31.
        painter.drawText(run.at.x(), run.at.y() + m.ascent(isName ? bold : plain), run.text);
    }
    painter.restore();

    const int height = neededHeight(layout);
    // A height set in the middle of a paint would move the rows being drawn, so it is queued. The
    // width is recorded only once the height fits.
    if (height != in.rowHeight)
        scheduleHeight(row, height);
    else
        measuredAt_[std::size_t(row)] = rect.width();
}

void THistoryGrid::scheduleHeight(int row, int height) {
    pendingHeights_.append({row, height});
    // One queued call serves all rows that a paint finds too high or too low.
    if (heightsQueued_)
        return;
    heightsQueued_ = true;
    QTimer::singleShot(0, this, [this] { applyPendingHeights(); });
}

void THistoryGrid::applyPendingHeights() {
    heightsQueued_ = false;
    // The list is taken out before any height is set, so heights reported from then on go into a
    // fresh list with a call of their own.
    const auto pending = std::exchange(pendingHeights_, {});
    // Rows may have gone since the paint, hence the check. If a row is listed twice, the later
    // height wins.
    for (const auto& [row, height] : pending)
        if (row < RowCount() && rowHeight(row) != height)
            setRowHeight(row, height);
}

void THistoryGrid::rowsAdded(int first, int last) {
    // Room comes first, as RowChanged writes to measuredAt_ by row. Rows 3 to 5 insert three
    // entries at position 3 and shift the later ones.
    measuredAt_.insert(measuredAt_.begin() + first, std::size_t(last - first + 1), -1);
    for (int row = first; row <= last; ++row)
        RowChanged(row);
}

void THistoryGrid::modelReset() {
    // The waiting heights belong to rows of the old content. A call already queued finds an empty
    // list and does nothing.
    pendingHeights_ = {};
    // A new vector: a cleared history gives its memory back.
    measuredAt_ = std::vector<int>(std::size_t(RowCount()), -1);
    setRowHeight(0, EmptyRowHeight);
    setCurrentIndex(model_->index(0, 1));
}

void THistoryGrid::fitTextColumn() {
    setColumnWidth(0, ImageSize);
    // A viewport of 300 gives 284 to the text; one narrower than the image column gives 0 instead
    // of a negative width.
    setColumnWidth(1, std::max(0, viewport()->width() - ImageSize));
}

bool THistoryGrid::viewportEvent(QEvent* event) {
    // The text column always fills the grid, whether the scroll bar shows or not.
    if (event->type() == QEvent::Resize)
        fitTextColumn();
    return QTableView::viewportEvent(event);
}

void THistoryGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        measurer_.reset();
        Refresh();
    }
    QTableView::changeEvent(event);
}

// The key goes to OnKeyDown first, then its character to OnKeyPress; the table sees the event only
// if neither set its value to 0.
void THistoryGrid::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (OnKeyDown)
        OnKeyDown(key, event->modifiers());
    // A key whose code was 0 from the start does not count as taken.
    if (key == 0 && event->key() != 0) { // taken as a shortcut
        event->accept();
        return;
    }
    QChar ch;
    // Copy is tested before the event's text, so other key bindings for it give character 3 too.
    if (event->matches(QKeySequence::Copy))
        ch = QChar(3);
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        ch = QChar(13);
    else if (!event->text().isEmpty())
        ch = event->text().at(0);
    if (!ch.isNull() && OnKeyPress) {
        OnKeyPress(ch);
        if (ch.isNull()) {
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void THistoryGrid::mousePressEvent(QMouseEvent* event) {
    // The base class goes first, so a click has already changed the current row when the handler
    // runs.
    QTableView::mousePressEvent(event);
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint());
}

void THistoryGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick();
}
