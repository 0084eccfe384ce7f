// SPDX-License-Identifier: GPL-3.0-or-later
// Composing and addressing a message: the recipient box with its
// completion, the level box, the counter, the shared Ctrl shortcuts and the
// start of a send.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "core/Composing.h"
#include "main_window/HistoryGrid.h"
#include "core/Hosts.h"
#include "transport/UTHread.h"
#include "util/UUtils.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Thread.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <utility>

namespace {

// Covers the main Enter key and the one on the numeric keypad, which Qt reports as two different
// keys.
bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The keys that with Ctrl alone are the form's shortcuts.
bool isShortcutKey(int key) {
    // HandleShortcut switches over this same set, so the two lists have to stay in step: a key
    // added only here is claimed from the controls but does nothing, and one added only there is
    // never reached.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Down:
    case Qt::Key_F:
    case Qt::Key_H:
    case Qt::Key_I:
    case Qt::Key_L:
    case Qt::Key_N:
    case Qt::Key_Q:
        return true;
    default:
        return false;
    }
}

bool ctrlOnly(Qt::KeyboardModifiers shift) {
    // Only Ctrl, Shift and Alt are looked at. Ctrl+Shift+F fails the test, while Ctrl with the
    // keypad Enter passes, although Qt sets the keypad modifier as well.
    return (shift & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
           Qt::ControlModifier;
}

// The key handlers of the composing controls, as the form hooks them.
} // namespace

// One filter object serves all the composing controls and tells them apart by the watched pointer.
// A result of true keeps the event from the control; false lets the control handle it as usual. It
// is a child of the form, so it is deleted along with it.
class TfWispel::TComposeKeys : public QObject {
public:
    explicit TComposeKeys(TfWispel* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // While the window is taken down its controls go one by one.
        if (vcl::MainWindowGone())
            return false;
        // Tested before the switch, because a key press in the open list would otherwise go
        // through keyPress as if it came from an ordinary control.
        if (watched == form_->cbHost->view() && event->type() == QEvent::KeyPress)
            return dropDownKey(static_cast<QKeyEvent*>(event));
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPress(watched, static_cast<QKeyEvent*>(event));
        case QEvent::ShortcutOverride: {
            // These Ctrl keys are the form's, not the controls' own.
            auto* key = static_cast<QKeyEvent*>(event);
            if (ctrlOnly(key->modifiers()) && isShortcutKey(key->key())) {
                // Accepting the override makes Qt deliver the key as a normal KeyPress to the
                // focused control, where keyPress passes it on to HandleShortcut.
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::FocusIn:
            // The recipient list coming and going moves no focus for the form.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
                return false;
            if (watched == form_->cbHost) {
                // Has to run before anything changes the text, since it stores what Escape will
                // bring back.
                form_->cbHostEnter();
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // Only arriving by keyboard may open the list. The call is queued so that it runs
                // after the focus change is complete; CMDialogKey then checks that the box still
                // has the focus. With the form as context, the call is dropped if the form is
                // deleted first.
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                    QMetaObject::invokeMethod(
                        form_, [form = form_] { form->CMDialogKey(Qt::Key_Tab); },
                        Qt::QueuedConnection);
            } else if (watched == form_->cbLev)
                form_->cbLevEnter();
            return false;
        case QEvent::FocusOut:
            // Opening the list also takes the focus from the box. That does not count as leaving
            // it, so the recipient is not looked up until the user really moves on.
            if (watched == form_->cbHost &&
                static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
                !form_->cbHost->view()->isVisible())
                form_->cbHostExit();
            return false;
        case QEvent::Paint:
            if (watched == form_->cbLev) {
                form_->cbLevDrawItem();
                // The event ends here, so the combo box never paints its own look over the
                // picture.
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    // A key the shortcut handler took comes back as 0. Key events may also
    // arrive with no key code at all (text from an input method or a key
    // without a key symbol); those are typing, never taken.
    bool keyPress(QObject* watched, QKeyEvent* e) {
        // A copy, because the handlers take the key by reference and set it to 0 when they use it;
        // the event itself keeps the original code for the second step.
        int key = e->key();
        const bool taken = [&] {
            if (watched == form_->cbHost)
                form_->cbHostKeyDown(key, e->modifiers());
            else if (watched == form_->tvNetWork)
                form_->tvNetWorkKeyDown(key, e->modifiers());
            else if (watched == form_->lbFavorits)
                form_->lbFavoritsKeyDown(key, e->modifiers());
            else
                form_->HandleShortcut(key, e->modifiers());
            return key == 0 && e->key() != 0;
        }();
        // Each control gets a key in two steps: first the key-down handler, then, unless that took
        // the key, the key-press handler, whose result decides whether the control still sees it.
        if (watched == form_->cbHost)
            return taken || form_->cbHostKeyPress(e->key());
        if (watched == form_->tvNetWork)
            return taken || form_->tvNetWorkKeyPress(e->key());
        if (watched == form_->lbFavorits)
            return taken || form_->lbFavoritsKeyPress(e->key());
        return taken || form_->SuppressNextChar;
    }

    // While the recipient list is dropped down the typing stays in the box.
    bool dropDownKey(QKeyEvent* e) {
        // These four keys stay with the list, to move through its items.
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return false;
        default:
            break;
        }
        // The copy is sent at once and passes through this same filter again, now with cbHost as
        // the watched object, so shortcuts, Tab, Enter and Escape work the same with the list
        // open. sendEvent takes no ownership, so a local object will do.
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
        QCoreApplication::sendEvent(form_->cbHost, &copy);
        return true;
    }

    TfWispel* form_;
};

namespace {

// The level box's list draws the same pictures as the box.
class TLevelDelegate : public QStyledItemDelegate {
public:
    // The form is the parent because a view does not take ownership of its delegate.
    TLevelDelegate(TfWispel* form) : QStyledItemDelegate(form), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->fillRect(option.rect, option.state & QStyle::State_Selected
                                           ? option.palette.highlight()
                                           : option.palette.base());
        // The row number is the level itself. The picture also depends on the current recipient's
        // mark, so the list must be drawn from live form state and not from stored icons.
        form_->ilBolls.Draw(*painter, option.rect.left() + 2, option.rect.top() + 1,
                            form_->LevelImage(index.row()));
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {36, 18};
    }

private:
    TfWispel* form_;
};

} // namespace

// Meant to run once, when the controls exist: a second call would install a second filter and
// double the connections, so that one click on the button would send twice.
void TfWispel::InitComposing() {
    auto* keys = new TComposeKeys(this);
    for (QWidget* w : std::initializer_list<QWidget*>{mMsg, cbHost, cbLev, tvNetWork, lbFavorits})
        w->installEventFilter(keys);
    cbHost->view()->installEventFilter(keys);
    mMsg->setTabChangesFocus(true);
    // The history grid is not under the filter; it offers its keys to the same shortcut handler
    // directly.
    sgHistory->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        HandleShortcut(key, shift);
    };
    cbLev->setItemDelegate(new TLevelDelegate(this));
    connect(btnOk, &QPushButton::clicked, this, [this] { SendCurrentMessage(); });
    connect(mMsg, &QPlainTextEdit::textChanged, this, [this] { UpdateCharCounter(); });
    connect(cbHost, &QComboBox::editTextChanged, this, [this] { cbHostChange(); });
}

QString TfWispel::MemoText() const {
    // The box keeps line breaks as LF; the program counts and sends CR LF.
    QString text = mMsg->toPlainText();
    // Each line break counts as two characters from here on: "a", a break and "b" are 3 characters
    // in the box but 4 in the result. The counter and the cut before sending both use this form.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void TfWispel::SetMemoText(const QString& text) {
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Setting equal text would still reset the caret and the undo history, so it is skipped.
    if (plain == mMsg->toPlainText())
        return;
    // Typing goes on where it was: the caret keeps its distance from the end.
    QTextCursor cursor = mMsg->textCursor();
    // With 10 characters and the caret at 7, the distance is 3. If the new text has 15 characters
    // the caret goes to 12; if it has 2, the result of -1 is clamped to 0.
    const int fromEnd = int(mMsg->toPlainText().size()) - cursor.position();
    mMsg->setPlainText(plain);
    cursor = mMsg->textCursor();
    cursor.setPosition(std::clamp(int(plain.size()) - fromEnd, 0, int(plain.size())));
    mMsg->setTextCursor(cursor);
}

// Checks everything that can stop the send first, then reserves a history row, and only then hands
// the work to a thread. An early return therefore leaves no row behind. The text is not trimmed,
// so a message of spaces alone still goes out.
void TfWispel::SendCurrentMessage() {
    const QString whole = MemoText();
    if (whole.isEmpty())
        return;
    if (cbHost->currentText().trimmed().isEmpty()) {
        // Nobody to send to: the user is taken to where the recipient goes.
        cbHost->setFocus(Qt::OtherFocusReason);
        return;
    }
    // No selection (-1) is treated as level 0. The name is looked up only if the box says unknown;
    // otherwise the level in the box wins.
    const RecipientLevel box = RecipientLevel(std::clamp(cbLev->currentIndex(), 0, 3));
    const SendLevel send = sendLevel(
        box, box == LevelUnknown ? ResolveLevel(cbHost->currentText()) : box, Settings.SendGroup);
    if (send.refused) {
        vcl::ShowNotice(QStringLiteral("Отправка сообщений группе компьютеров запрещена."),
                        vcl::BoxModality::Application, this);
        return;
    }
    // The row exists before the worker starts, since the worker is given its index to refer to.
    const int slot = ReserveHistoryRow();
    SetHistoryStatus(slot, StatusInProgress);
    UpdateClearButton();

    auto* worker = new TToSend;
    worker->Level = send.level;
    worker->StatusIndex = slot;
    // Cut to the limit of the level actually used for sending, which may differ from the one shown
    // in the box. A line break takes up two characters of it.
    worker->Text = whole.left(MessageLimit(send.level));
    worker->Recipient = cbHost->currentText();
    worker->Address.clear();
    // -1 and an empty address stand for a recipient that is not in the host list; the name alone
    // is then handed on.
    worker->HostIndex = -1;
    if (int i = FindHost(worker->Recipient); i >= 0) {
        worker->Address = std::as_const(HostList)[i].IP;
        worker->HostIndex = i;
    }
    worker->UseAddress = Settings.UsedIP;
    // Comes last: the thread may run at once, so all its fields must be filled in by now.
    worker->Start();
}

// The host list is asked before the tree, so its level wins when both know the name. "*" stands
// for the whole network and is never looked up.
RecipientLevel TfWispel::ResolveLevel(const QString& name) {
    if (name == QLatin1String("*"))
        return LevelNetwork;
    if (int i = FindHost(name); i >= 0)
        return RecipientLevel(std::as_const(HostList)[i].Level);
    return LevelFromTree(name);
}

RecipientLevel TfWispel::LevelFromTree(const QString& name) {
    if (name == QLatin1String("*"))
        return LevelNetwork;
    if (const QTreeWidgetItem* node = FindNodeByText(name))
        return RecipientLevel(std::min(NodeLevel(node), 255));
    return LevelUnknown;
}

void TfWispel::UpdateRecipientInfo() {
    const QString name = cbHost->currentText();
    UpdateAliasHint(name);
    const int level = int(ResolveLevel(name));
    // A tree node can lie deeper than the box has entries. With four entries, for example, level 5
    // is shown as unknown.
    cbLev->setCurrentIndex(level < cbLev->count() ? level : int(LevelUnknown));
    // Asked for even if the index stays the same, because another recipient of the same level may
    // have a different mark and so a different picture.
    cbLev->update();
}

// Three outcomes: an unknown host clears the hint, a known one without an alias says so, and one
// with an alias shows it.
void TfWispel::UpdateAliasHint(const QString& name) {
    const int i = FindHost(name);
    if (i < 0)
        cbHost->setToolTip(QString());
    else if (std::as_const(HostList)[i].Alias.isEmpty())
        cbHost->setToolTip(QStringLiteral("Нет псевдонима"));
    else
        cbHost->setToolTip(QStringLiteral("Псевдоним: ") + std::as_const(HostList)[i].Alias);
}

void TfWispel::UpdateCharCounter() {
    const int n = int(MemoText().size());
    const int limit = MessageLimit(RecipientLevel(cbLev->currentIndex()));
    QPalette palette = stCountChar->palette();
    // A text exactly at the limit keeps the normal colour; one character more turns it red.
    // CounterIsRed reads this colour back, so changing it here means changing it there too.
    palette.setColor(QPalette::WindowText,
                     n > limit ? QColor(Qt::red)
                               : QApplication::palette().color(QPalette::WindowText));
    stCountChar->setPalette(palette);
    stCountChar->setText(QString::number(n));
}

bool TfWispel::CounterIsRed() const {
    return stCountChar->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

void TfWispel::cbHostEnter() {
    SavedHostText = cbHost->currentText();
}

// Completion leaves the level and hint alone while the typed text matches nothing, so they are
// brought up to date when the box is left.
void TfWispel::cbHostExit() {
    UpdateRecipientInfo();
}

void TfWispel::cbHostKeyDown(int& key, Qt::KeyboardModifiers shift) {
    HandleShortcut(key, shift);
    // Stored after the shortcut handler, so a key it took is remembered as 0. cbHostChange reads
    // this to tell a deletion from typing.
    LastHostKey = key;
}

bool TfWispel::cbHostKeyPress(int key) {
    if (SuppressNextChar)
        return true;
    const QString atStart = cbHost->currentText();
    if (key == Qt::Key_Tab || isEnter(key)) {
        if (cbHost->view()->isVisible())
            cbHost->hidePopup();
        mMsg->setFocus(Qt::TabFocusReason);
        // The text from before the key is put back, in case closing the list or leaving the box
        // has changed it.
        cbHost->setEditText(atStart);
        return true;
    }
    if (key == Qt::Key_Escape) {
        // With the list open, Escape only closes it and the focus stays in the box; with it
        // closed, the focus goes to the message. Both ways undo the edit back to the text saved on
        // entry.
        if (cbHost->view()->isVisible())
            cbHost->hidePopup();
        else
            mMsg->setFocus(Qt::OtherFocusReason);
        cbHost->setEditText(SavedHostText);
        UpdateRecipientInfo();
        return true;
    }
    return false;
}

void TfWispel::cbHostChange() {
    // Setting the item or the text below raises the same change signal again; without this flag
    // the function would call itself on its own completion.
    if (inHostChange_)
        return;
    inHostChange_ = true;
    const QString typed = cbHost->currentText();
    QStringList items;
    for (int i = 0; i < cbHost->count(); ++i)
        items << cbHost->itemText(i);
    const int current = cbHost->currentIndex();
    const RecipientCompletion c = completeRecipient(
        items, current >= 0 ? cbHost->itemText(current) : QString(), hostNames(HostList), typed,
        LastHostKey == Qt::Key_Backspace || LastHostKey == Qt::Key_Delete);
    QLineEdit* edit = cbHost->lineEdit();
    switch (c.kind) {
    case RecipientCompletion::Kind::Picked:
        break;
    case RecipientCompletion::Kind::FromList:
        if (!cbHost->view()->isVisible())
            cbHost->showPopup();
        // The order matters: choosing the item replaces the text, and setting the text drops the
        // selection, so the selection comes last.
        cbHost->setCurrentIndex(c.item);
        cbHost->setEditText(c.text);
        edit->setSelection(c.selStart, c.selLength);
        break;
    case RecipientCompletion::Kind::FromHosts:
        if (cbHost->view()->isVisible())
            cbHost->hidePopup();
        cbHost->setEditText(c.text);
        edit->setSelection(c.selStart, c.selLength);
        break;
    case RecipientCompletion::Kind::None:
        if (cbHost->view()->isVisible())
            cbHost->hidePopup();
        // Closing the list may have altered the text; what the user typed takes precedence.
        if (cbHost->currentText() != typed)
            cbHost->setEditText(typed);
        edit->setCursorPosition(int(typed.size()));
        break;
    }
    if (c.kind != RecipientCompletion::Kind::None)
        UpdateRecipientInfo();
    inHostChange_ = false;
}

void TfWispel::CMDialogKey(int key) {
    // Runs a turn of the event loop after the Tab, when the focus may already be elsewhere, hence
    // the focus check.
    if (key == Qt::Key_Tab && cbHost->hasFocus() && Settings.HostsDroppedDown)
        cbHost->showPopup();
}

void TfWispel::cbLevEnter() {
    // Unless both conditions hold the user may not choose the level, so the focus is passed on to
    // the next control.
    if (!(IsWinNT && Settings.SendGroup))
        focusNextChild();
}

int TfWispel::RecipientItem() const {
    // Typing leaves the box's current item where it was: the text decides.
    const int current = cbHost->currentIndex();
    if (current >= 0 && cbHost->itemText(current) == cbHost->currentText())
        return current;
    // Compares the whole text without regard to case, and gives -1 for a recipient that is not in
    // the list.
    return cbHost->findText(cbHost->currentText(), Qt::MatchFixedString);
}

int TfWispel::LevelImage(int item) const {
    const int favourite = RecipientItem();
    // Marks are indexed like the items of the recipient box; the range check covers a recipient
    // outside the list and a mark list shorter than the box. Only the group and computer pictures
    // depend on the mark.
    const bool marked =
        favourite >= 0 && favourite < HostSeenMark.size() && HostSeenMark[favourite];
    switch (RecipientLevel(item)) {
    case LevelNetwork:
        return icons::Globe;
    case LevelGroup:
        return marked ? icons::Group : icons::GreyGroup;
    case LevelComputer:
        return marked ? icons::ComputerLight : icons::ComputerDark;
    default:
        return icons::ComputerUnknown;
    }
}

void TfWispel::cbLevDrawItem() {
    // A widget may be painted on only during its paint event, so this must be called from the
    // filter's Paint case; elsewhere, ask for an update instead.
    QPainter painter(cbLev);
    const QRect r = cbLev->rect();
    painter.fillRect(r, cbLev->palette().base());
    painter.setPen(cbLev->palette().color(QPalette::Mid));
    // drawRect with a thin pen reaches one pixel past the right and bottom edge, so the rectangle
    // is made that much smaller.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    if (cbLev->hasFocus())
        painter.drawRect(r.adjusted(2, 2, -3, -3));
    const int item = std::max(cbLev->currentIndex(), 0);
    ilBolls.Draw(painter, r.left() + 3, r.top() + (r.height() - ilBolls.Height()) / 2,
                 LevelImage(item));
    const QString hint = levelName(item);
    // Compared first, so that repeated paints do not set the same hint again and again.
    if (cbLev->toolTip() != hint)
        cbLev->setToolTip(hint);
}

void TfWispel::PickRecipient(QObject* control) {
    QString name;
    int index = -1;
    if (control == sgHistory) {
        HistoryModel* history = sgHistory->History();
        const int row = sgHistory->Row();
        if (sgHistory->RowCount() > 0 && history->HistoryCount() > 0 && row >= 0 &&
            row < history->peerCount())
            name = history->peer(row);
    } else if (control == tvNetWork) {
        // A node without a parent is the root of the tree and stands for the whole network.
        if (QTreeWidgetItem* node = tvNetWork->currentItem())
            name = node->parent() ? node->text(0) : QStringLiteral("*");
    } else if (control == lbFavorits) {
        // The row is used directly as an index into the recipient box, so both lists must keep the
        // same order. A row beyond the box falls back to the name.
        index = lbFavorits->currentRow();
        if (index >= 0)
            name = lbFavorits->item(index)->text();
    }
    if (control != lbFavorits)
        index = name.isEmpty() ? -1 : cbHost->findText(name, Qt::MatchFixedString);
    // With no name found the recipient stays as it was, but the level is still refreshed and the
    // focus still moves to the message.
    if (index >= 0 && index < cbHost->count())
        cbHost->setCurrentIndex(index);
    else if (!name.isEmpty())
        cbHost->setEditText(name);
    UpdateRecipientInfo();
    if (Settings.VisibleMain)
        mMsg->setFocus(Qt::OtherFocusReason);
}

void TfWispel::HandleShortcut(int& key, Qt::KeyboardModifiers shift) {
    // Cleared on every key down, so a shortcut swallows only its own character and not the next
    // one typed.
    SuppressNextChar = false;
    if (!ctrlOnly(shift) || !isShortcutKey(key))
        return;
    std::function<void()> action;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        action = [this] { SendCurrentMessage(); };
        break;
    case Qt::Key_Space:
        action = [this] {
            HistoryModel* history = sgHistory->History();
            // The last row is the fallback; the search from the end then stops at the newest
            // incoming message. With incoming rows 1 and 3 out of 0 to 4, row 3 is chosen, and
            // PickRecipient reads the peer from it.
            sgHistory->SetRow(sgHistory->RowCount() - 1);
            for (int i = history->HistoryCount() - 1; i >= 0; --i)
                if (history->status(i) == StatusIncoming) {
                    sgHistory->SetRow(i);
                    break;
                }
            PickRecipient(sgHistory);
            ShowLastHistoryRow();
        };
        break;
    case Qt::Key_Down:
        action = [] { vcl::Application->Minimize(); };
        break;
    case Qt::Key_F:
        action = [this] { sbSearch->click(); };
        break;
    case Qt::Key_H:
        action = [this] { sgHistory->setFocus(Qt::ShortcutFocusReason); };
        break;
    case Qt::Key_I:
        action = [this] { lbFavorits->setFocus(Qt::ShortcutFocusReason); };
        break;
    case Qt::Key_L:
        action = [this] { ClearHistory(); };
        break;
    case Qt::Key_N:
        action = [this] { tvNetWork->setFocus(Qt::ShortcutFocusReason); };
        break;
    case Qt::Key_Q:
        action = [this] { RequestExit(); };
        break;
    default:
        return;
    }
    SuppressNextChar = true;
    // The key is marked as taken before the action runs, because the action may move the focus,
    // show a notice or begin closing the program.
    key = 0;
    action();
}
