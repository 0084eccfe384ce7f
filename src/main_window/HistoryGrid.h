// SPDX-License-Identifier: GPL-3.0-or-later
// The history grid sgHistory: a two-column table over HistoryModel, drawn by
// hand (status glyph, prefix, bold name in the host's colour or its alias,
// wrapped text). Row heights follow what is drawn; a row is measured when it
// is filled and again only when it is drawn after a width, font or setting
// change, so the grid stays fast however long the history grows.
#pragma once

#include "core/History.h"
#include "main_window/HistoryLayout.h"
#include "vcl/Colors.h"

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class THistoryGrid : public QTableView {
    Q_OBJECT
public:
    explicit THistoryGrid(QWidget* parent = nullptr);
    ~THistoryGrid() override;

    HistoryModel* History() const { return model_; }

    // What the drawing of a row needs to know about the program.
    struct NameLook {
        QString name;                // drawn in bold: the peer or its alias
        std::optional<QColor> color; // the host's colour when it is known
    };
    std::function<NameLook(const QString& peer)> LookUpName;
    std::function<void(QPainter&, int x, int y, int index)> DrawImage;
    std::function<bool(DeliveryStatus)> IsItalic;
    static constexpr int ImageSize = 16;

    // Handlers as the form hooks them. OnKeyDown may set key to 0 to take
    // the key; OnKeyPress gets the character (3 for Ctrl+C, 13 for Enter)
    // and may set it to 0 as well.
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QChar& key)> OnKeyPress;
    std::function<void(Qt::MouseButton button, QPoint at)> OnMouseDown;
    std::function<void()> OnDblClick;

    // Colours as the settings hold them (0x00BBGGRR or a system colour).
    std::uint32_t Color() const { return color_; }
    void SetColor(std::uint32_t value);
    std::uint32_t FontColor() const { return fontColor_; }
    void SetFontColor(std::uint32_t value);

    int Row() const;      // the current row, -1 when none
    void SetRow(int row); // makes it current and scrolls it into view
    int RowCount() const { return model_->rowCount(); }
    int RowHeight(int row) const;
    int RowAt(QPoint viewportPoint) const;

    // A row was filled or changed: it is measured now.
    void RowChanged(int row);
    // Repaints; rows are measured again as they are drawn (new fonts,
    // italics, aliases or colours show at once).
    void Refresh();
    // A row is about to come. The first of a series is drawn at once; rows
    // that follow within a moment are drawn together a few times a second,
    // so a burst of arrivals costs a few paints instead of one per row.
    void CoalescePaint();
    // Makes the last row current and brings it into view; in a burst once,
    // with the burst's paint (each row made current at once would have the
    // view place every row anew).
    void ShowLastRow();

    // The layout of a row's text column as it is drawn at the given width.
    HistoryCellLayout LayoutRow(int row, int width) const;

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Delegate;
    friend class Delegate;

    void paintCell(QPainter& painter, const QRect& rect, int row, int column);
    HistoryCellInput cellInput(int row, const QRect& rect, NameLook& look) const;
    int neededHeight(const HistoryCellLayout& layout) const;
    void scheduleHeight(int row, int height);
    void applyPendingHeights();
    void rowsAdded(int first, int last);
    void modelReset();
    void fitTextColumn();
    const FontMeasurer& measurer() const;

    HistoryModel* model_;
    Delegate* delegate_;
    std::uint32_t color_ = 0x00FFFFFF;
    std::uint32_t fontColor_ = 0x80000008;
    mutable std::unique_ptr<FontMeasurer> measurer_;
    QList<QPair<int, int>> pendingHeights_;
    // Per row: the text width it was last measured at, -1 when not yet.
    std::vector<int> measuredAt_;
    bool heightsQueued_ = false;
    QElapsedTimer sinceLastRow_;
    QTimer paintHold_;
    bool showsEnd_ = true; // the view is scrolled to the end
    bool showLastPending_ = false;
};
