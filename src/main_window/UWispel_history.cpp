// SPDX-License-Identifier: GPL-3.0-or-later
// The message history of the main window: its rows, their status, and the
// grid's own handlers.
#include "main_window/UWispel.h"


#include "winapi/user32.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <malloc.h>
#include <utility>

namespace {

// Writes sent and received messages as rows of the history grid and answers the grid's look-ups,
// mouse and keys. hookHistoryGrid installs those answers as callbacks on sgHistory. An outgoing
// message brings the number of its row along, while an incoming one gets a new row inside
// AddHistoryRow. Row data lives in the grid's HistoryModel, so a change to the model is followed
// by a Refresh of the grid.
const QString OutgoingPrefix = QStringLiteral("Для ");
const QString IncomingPrefix = QStringLiteral("От ");

} // namespace

void TfWispel::hookHistoryGrid() {
    // The system's default sound is the desktop's bell.
    user32::detail::setBeepHandler([] { QApplication::beep(); });
    Beep = [] { MessageBeep(MB_OK); };
    sgHistory->LookUpName = [this](const QString& peer) {
        THistoryGrid::NameLook look{peer, std::nullopt};
        // Read through a const list: a write access would detach it from
        // the look-up index at every paint.
        const int host = FindHost(peer);
        if (host >= 0) {
            const FavoriteHost& h = std::as_const(HostList)[host];
            look.color = textColorOn(h.Color, sgHistory->Color());
            if (!Settings.NoAlias && !h.Alias.isEmpty())
                look.name = h.Alias;
        }
        return look;
    };
    sgHistory->IsItalic = [](DeliveryStatus status) {
        return (Settings.OutputItalic && status < StatusIncoming) ||
               (Settings.InputItalic && status == StatusIncoming);
    };
    sgHistory->OnMouseDown = [this](Qt::MouseButton button, QPoint at) {
        sgHistoryMouseDown(button, at);
    };
    sgHistory->OnKeyPress = [this](QChar& key) { sgHistoryKeyPress(key); };
    sgHistory->OnDblClick = [this] { sgHistoryDblClick(); };
}

int TfWispel::HistoryCount() const {
    return sgHistory->History()->HistoryCount();
}

int TfWispel::ReserveHistoryRow() {
    return sgHistory->History()->reserve();
}

void TfWispel::AddHistoryRow(const QString& peer, const QString& text, HistoryDirection direction,
                             int row) {
    HistoryModel* history = sgHistory->History();
    sgHistory->CoalescePaint();
    const bool incoming = direction == HistoryDirection::Incoming;
    QString prefix;
    bool withText;
    if (incoming) {
        row = history->appendIncoming();
        prefix = IncomingPrefix;
        withText = Settings.HistoryInput;
        SetSeenMark(peer);
    } else {
        prefix = OutgoingPrefix;
        withText = Settings.HistoryOutput;
        if (row < 0)
            row = history->HistoryCount() - 1;
    }
    QString rowText;
    if (withText) {
        const QString stamp =
            historyStamp(HistoryStampClock.now(), HistoryStampClock.locale,
                         Settings.HistoryDateVisible, Settings.HistoryTimeVisible);
        rowText = composeHistoryRowText(prefix, peer, stamp, Settings.MsgNewLine, text);
    }
    history->fill(row, peer, rowText);
    ShowLastHistoryRow();
    if (incoming)
        TrimAfterBurst();
    if (incoming && Settings.Sound && Beep)
        Beep();
}

void TfWispel::SetHistoryStatus(int slot, DeliveryStatus status, const QString& reason) {
    sgHistory->History()->setStatus(slot, status, reason);
    sgHistory->Refresh();
}

void TfWispel::ClearHistory() {
    // A send still owns its slot: the history waits for it.
    if (!sgHistory->History()->clear())
        return;
    ++historyClears_;
    sgHistory->Refresh();
    // The allocator keeps what the rows freed unless told to give it back.
    malloc_trim(0);
}

void TfWispel::TrimAfterBurst() {
    // A burst leaves its messages' buffers free in the allocator's arenas
    // (one per receiving thread); once arrivals pause they go back to the
    // system.
    constexpr int kQuietMs = 2000;
    if (!trimAfterBurst_) {
        trimAfterBurst_ = new QTimer(this);
        trimAfterBurst_->setSingleShot(true);
        connect(trimAfterBurst_, &QTimer::timeout, this, [] { malloc_trim(0); });
    }
    trimAfterBurst_->start(kQuietMs);
}

void TfWispel::UpdateClearButton() {
    btnClear->setEnabled(!sgHistory->History()->inProgress());
}

void TfWispel::ShowLastHistoryRow() {
    sgHistory->ShowLastRow();
    sgHistory->Refresh();
}

void TfWispel::btnClearClick() {
    ClearHistory();
}

// A right press selects the row under the pointer, because the menu's copy command reads the
// current row. A press outside the rows keeps the selection.
void TfWispel::sgHistoryMouseDown(Qt::MouseButton button, QPoint at) {
    if (button != Qt::RightButton)
        return;
    const int row = sgHistory->RowAt(at);
    if (row >= 0)
        sgHistory->SetRow(row);
}

void TfWispel::sgHistoryKeyPress(QChar& key) {
    const int row = sgHistory->Row();
    if (row < 0)
        return;
    // Character 3 is Ctrl+C and 13 is Enter. A handled key is set to the null character through
    // the reference; other keys pass unchanged.
    if (key == QChar(3)) {
        QApplication::clipboard()->setText(sgHistory->History()->rowText(row));
        key = QChar();
    } else if (key == QChar(13)) {
        PickRecipient(sgHistory);
        key = QChar();
    }
}

void TfWispel::sgHistoryDblClick() {
    PickRecipient(sgHistory);
}
