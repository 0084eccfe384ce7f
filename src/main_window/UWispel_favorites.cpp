// SPDX-License-Identifier: GPL-3.0-or-later
// The favourites list of the network panel: its drawing, hot tracking, the
// picking of a recipient from it and the adding of tree nodes to it.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "util/UUtils.h"
#include "vcl/Thread.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <utility>

namespace {

// Fixed row height in pixels; it has to hold the 13-pixel font and the picture, which is drawn one
// pixel below the row's top.
constexpr int ItemHeight = 18;

// Packs red into the lowest byte, then green, then blue: red 1, green 2, blue 3 give 0x030201.
// QRgb has red and blue the other way round, so the two can't be mixed.
std::uint32_t rgbValue(const QColor& c) {
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

// Every item is drawn by the form's handler.
class TFavoritesDelegate : public QStyledItemDelegate {
public:
    // The form is the parent because a view doesn't take ownership of its delegate.
    TFavoritesDelegate(TfWispel* form) : QStyledItemDelegate(form), form_(form) {}
    // The base class isn't called, so no style highlight is drawn for a selected row; the focus
    // frame comes from the form's handler.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        form_->lbFavoritsDrawItem(*painter, index.row(), option.rect,
                                  option.state & QStyle::State_HasFocus);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), ItemHeight};
    }

private:
    TfWispel* form_;
};

// Double clicks anywhere in the list.
class TFavoritesHooks : public QObject {
public:
    explicit TFavoritesHooks(TfWispel* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Queued, so the pick runs after the list has finished with the double click. With the
        // form as context, Qt drops a pending call if the form is destroyed first.
        if (event->type() == QEvent::MouseButtonDblClick && !vcl::MainWindowGone())
            QMetaObject::invokeMethod(
                form_, [form = form_] { form->lbFavoritsDblClick(); }, Qt::QueuedConnection);
        return false;
    }

private:
    TfWispel* form_;
};

} // namespace

// Needs lbFavorits, so createNetworkPanel must have run.
void TfWispel::InitFavoritesPanel() {
    QFont font = lbFavorits->font();
    font.setFamily(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    font.setBold(true);
    lbFavorits->setFont(font);
    lbFavorits->setItemDelegate(new TFavoritesDelegate(this));
    // Lets the view measure one row and use that for the rest, which holds as long as sizeHint
    // gives a constant height.
    lbFavorits->setUniformItemSizes(true);
    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // miss the double clicks.
    lbFavorits->viewport()->installEventFilter(new TFavoritesHooks(this));
    lbFavorits->OnMouseMove = [this](TOrvaneListBox*, Qt::KeyboardModifiers, QPoint at) {
        lbFavoritsMouseMove(at);
    };
    lbFavorits->OnMouseLeave = [this](TOrvaneListBox*) { lbFavoritsMouseLeave(); };
    lbFavorits->OnMouseDown = [this](TOrvaneListBox*, Qt::MouseButton button, Qt::KeyboardModifiers,
                                     QPoint at) { lbFavoritsMouseDown(button, at); };
}

// Goes from the row through ItemToHost to the entry in HostList. A row without a valid host gets
// just its background.
void TfWispel::lbFavoritsDrawItem(QPainter& canvas, int index, const QRect& rect, bool focused) {
    if (HostList.isEmpty())
        return;
    const QColor background = lbFavorits->palette().color(QPalette::Base);
    // Fills the whole row first, which wipes an earlier underline or focus frame.
    canvas.fillRect(rect, background);
    QFont font = lbFavorits->font();
    const bool hot = HotActive && lbFavorits->HotTrack && index == HotIndex;
    font.setUnderline(hot);
    canvas.setFont(font);

    const int host = index >= 0 && index < ItemToHost.size() ? ItemToHost[index] : -1;
    if (host < 0 || host >= HostList.size())
        return;
    // A plain index into the non-const list could detach it and copy it during a paint.
    const FavoriteHost& h = std::as_const(HostList)[host];
    // The list's background is the history's fixed colour.
    QColor color = textColorOn(h.Color, sgHistory->Color());
    if (hot) {
        // LightenColor works on the packed form, so the result is taken apart with red in the low
        // byte, matching rgbValue.
        const std::uint32_t light = LightenColor(rgbValue(color));
        color = QColor(int(light & 0xFF), int(light >> 8 & 0xFF), int(light >> 16 & 0xFF));
    }
    canvas.setPen(color);

    const QString text = FavoriteCaption(index);
    const int picture = FavoritePicture(index);
    ilBolls.Draw(canvas, rect.left(), rect.top() + 1, picture);
    const QRect textRect(rect.left() + ilBolls.Width(), rect.top(), rect.width() - ilBolls.Width(),
                         rect.height());
    canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    if (focused) {
        QPen dotted(textColorOn(std::uint32_t(clWindowText), sgHistory->Color()), 1, Qt::DotLine);
        canvas.setPen(dotted);
        // A one-pixel outline covers one pixel more than its rectangle each way. For a row of 100
        // by 18 the rectangle is 99 by 17, and the frame stays inside the row.
        canvas.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

// The alias wins unless the settings turn aliases off; then comes the list item's text, and the
// host's name if the row has no item.
QString TfWispel::FavoriteCaption(int index) const {
    const int host = index >= 0 && index < ItemToHost.size() ? ItemToHost[index] : -1;
    if (host < 0 || host >= HostList.size())
        return {};
    const FavoriteHost& h = HostList[host];
    if (!h.Alias.isEmpty() && !Settings.NoAlias)
        return h.Alias;
    const QListWidgetItem* item = lbFavorits->item(index);
    return item ? item->text() : h.Name;
}

int TfWispel::FavoritePicture(int index) const {
    const int host = index >= 0 && index < ItemToHost.size() ? ItemToHost[index] : -1;
    if (host < 0 || host >= HostList.size())
        return -1;
    // The marks are indexed by list row, not by host as HostList is. A row past their end counts
    // as unseen.
    const bool seen = index < HostSeenMark.size() && HostSeenMark[index];
    switch (HostList[host].Level) {
    case 0:
        return icons::Globe;
    case 1:
        return seen ? icons::Group : icons::GreyGroup;
    case 2:
        return seen ? icons::ComputerLight : icons::ComputerDark;
    default:
        return icons::ComputerUnknown;
    }
}

// PrevHotIndex is the row last drawn as hot, so just the rows that change are redrawn. Going from
// row 2 to row 5 redraws 5 and then 2; further moves within row 5 stop at the comparison.
void TfWispel::lbFavoritsMouseMove(QPoint at) {
    QWidget* view = lbFavorits->viewport();
    if (!lbFavorits->HotTrack) {
        view->unsetCursor();
        return;
    }
    HotActive = true;
    // Must be set before any RedrawItem, because the drawing compares each row with it.
    HotIndex = lbFavorits->ItemAtPos(at, true);
    if (HotIndex < 0) {
        view->unsetCursor();
        if (PrevHotIndex >= 0) {
            lbFavorits->RedrawItem(PrevHotIndex);
            PrevHotIndex = -1;
        }
        return;
    }
    view->setCursor(Qt::PointingHandCursor);
    if (HotIndex == PrevHotIndex)
        return;
    lbFavorits->RedrawItem(HotIndex);
    if (PrevHotIndex >= 0)
        lbFavorits->RedrawItem(PrevHotIndex);
    PrevHotIndex = HotIndex;
}

void TfWispel::lbFavoritsMouseLeave() {
    // Cleared before the redraw, so the row is drawn plain although HotIndex still names it.
    HotActive = false;
    if (HotIndex == -1)
        HotIndex = PrevHotIndex;
    // Forgotten, so that coming back to the same row counts as a change and highlights it again.
    PrevHotIndex = -1;
    if (HotIndex >= 0)
        lbFavorits->RedrawItem(HotIndex);
}

// The right button moves the selection to the row under the pointer, or clears it when the
// position is at or past the row count. The left button picks a recipient at once with hot
// tracking on; otherwise that takes a double click or Enter.
void TfWispel::lbFavoritsMouseDown(Qt::MouseButton button, QPoint at) {
    if (button == Qt::RightButton) {
        const int position = lbFavorits->ItemAtPos(at, false);
        if (position != lbFavorits->currentRow()) {
            if (position < lbFavorits->count())
                lbFavorits->setCurrentRow(position);
            else {
                lbFavorits->setCurrentRow(-1);
                lbFavorits->clearSelection();
            }
            lbFavorits->viewport()->update();
        }
        return;
    }
    if (button == Qt::LeftButton && lbFavorits->HotTrack && lbFavorits->currentRow() >= 0)
        PickRecipient(lbFavorits);
}

void TfWispel::lbFavoritsDblClick() {
    PickRecipient(lbFavorits);
}

void TfWispel::lbFavoritsKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
        // The key is passed by reference: zeroing it keeps HandleShortcut below, and the caller,
        // from acting on it again.
        key = 0;
        // Shows settings page 2; the -1 leaves the host choice there alone.
        OpenSettings(2, -1);
    }
    HandleShortcut(key, shift);
}

// Returns true when the key is used up. SuppressNextChar is tested first, so a suppressed Enter
// picks nobody; the flag is not reset here.
bool TfWispel::lbFavoritsKeyPress(int key) {
    if (SuppressNextChar)
        return true;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PickRecipient(lbFavorits);
        return true;
    }
    if (key == Qt::Key_Escape) {
        mMsg->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void TfWispel::nAddToFavClick() {
    if (PopupComponent != tvNetWork)
        return;
    QTreeWidgetItem* node = tvNetWork->currentItem();
    // A tree can have a current item that isn't selected, and such a node must not be added.
    if (!node || !node->isSelected())
        return;
    const QString text = node->text(0);
    // The level is capped before it is narrowed to a byte; 256 would otherwise wrap to 0.
    AddHost(text, QString(), true, 0, std::uint8_t(std::min(NodeLevel(node), 255)), text);
    // The marks go by row, so they are refreshed once the list may have grown.
    RefreshSeenMarks();
}
