// SPDX-License-Identifier: GPL-3.0-or-later
// The hosts editor: the page "Избранные" of the settings dialog. It edits
// EditedHosts, the dialog's copy of the host list.
#include "dialogs/HostEdit.h"
#include "dialogs/PropGlyphs.h"
#include "dialogs/UProp.h"
#include "vcl/Colors.h"
#include "vcl/Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QValidator>
#include <algorithm>

namespace {

// The delegate gives this height to each row whatever the font asks for. The list is set to
// uniform item sizes, so the rows must stay equally high.
constexpr int RowHeight = 16;
// The length of the two level tables in createHostsPage. The last index, 3, also stands in for a
// higher level: an entry with level 7 is shown as 3.
constexpr int LevelCount = 4;

// Names and aliases lose what would break their line in the hosts file or
// what its code page cannot hold; the latter is told beside the field.
class HostFieldValidator : public QValidator {
public:
    explicit HostFieldValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int& pos) const override {
        const QString clean = cleanHostField(input);
        if (clean != input) {
            if (std::any_of(input.begin(), input.end(),
                            [](QChar c) { return c.unicode() >= 0x80 && outsideAnsiPage(c); }))
                QToolTip::showText(edit_->mapToGlobal(edit_->rect().bottomLeft()),
                                   outsideAnsiPageHint(), edit_);
            pos = std::min<int>(pos, int(clean.size()));
            input = clean;
        }
        return Acceptable;
    }

private:
    QLineEdit* edit_;
};

// A row: the list's check box, then the text in the entry's colour on the
// list's background. The selection shows as the focus rectangle alone.
class HostRowDelegate : public QStyledItemDelegate {
public:
    // The dialog is both the parent and the source of the data. A view does not own its delegate,
    // so the parent is what deletes it.
    explicit HostRowDelegate(TfProp* form) : QStyledItemDelegate(form), form_(form) {}

    // The colour and the current row are read from the dialog at each painting, not from the item.
    // After a colour change it is therefore enough to repaint the viewport.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Rows and entries can differ in number for a moment: DeleteSelectedHost removes the entry
        // before its row. A row without an entry is not painted.
        if (form_->EditedHosts.isEmpty() || index.row() >= form_->EditedHosts.size())
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* list = opt.widget;
        QStyle* style = list ? list->style() : QApplication::style();
        const QColor background = list->palette().color(QPalette::Base);
        painter->save();
        painter->fillRect(opt.rect, background);

        QStyleOptionViewItem check = opt;
        check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
        // The check box must not take on the look of a selected or focused row, since the
        // selection is drawn separately below.
        check.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        check.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, list);

        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, list);
        painter->setFont(opt.font);
        painter->setPen(colorFromValue(form_->EditedHosts[index.row()].Color));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, opt.text);

        // A dotted rectangle of its own: styles draw theirs only after keyboard use.
        if (index.row() == form_->clbHosts->currentRow()) {
            painter->setPen(QPen(list->palette().color(QPalette::Text), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            // A one pixel pen draws the right and bottom edges one pixel outside the given size,
            // so the rectangle is shrunk by one to stay within the text area.
            painter->drawRect(text.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), RowHeight};
    }

private:
    TfProp* form_;
};

// Builds one button of the page. It takes no focus, so a click leaves the focus where it was;
// pressing the button beside the address box does not set off the check in meIPExit.
QToolButton* hostButton(QWidget* parent, const QString& name, PropGlyph glyph, const QString& hint,
                        const QRect& at, const QString& caption = {}) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(propGlyph(glyph));
    b->setToolTip(hint);
    b->setGeometry(at);
    b->setFocusPolicy(Qt::NoFocus);
    if (!caption.isEmpty()) {
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return b;
}

QLabel* pageLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& at) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setGeometry(at);
    return l;
}

} // namespace

void TfProp::createHostsPage() {
    QWidget* p = tsHosts;
    Label2 = pageLabel(p, "Label2", "Вид в \"Избранные\":", QRect(6, 4, 129, 14));
    clbHosts = new QListWidget(p);
    clbHosts->setObjectName("clbHosts");
    clbHosts->setGeometry(6, 20, 129, 245);
    clbHosts->setToolTip("Птичка напротив названия\r\nресурса,  означает,  что он\r\nбудет     "
                         "отображаться     в \r\nсписке   \"Избранные\"");
    QFont listFont("MS Sans Serif");
    listFont.setPixelSize(13);
    listFont.setBold(true);
    clbHosts->setFont(listFont);
    clbHosts->setUniformItemSizes(true);
    clbHosts->setItemDelegate(new HostRowDelegate(this));
    clbHosts->installEventFilter(this);

    Label5 = pageLabel(p, "Label5", "Имя в сети:", QRect(142, 4, 140, 14));
    eHostName = new QLineEdit(p);
    eHostName->setObjectName("eHostName");
    eHostName->setGeometry(142, 20, 148, 21);
    eHostName->setMaxLength(MaxHostFieldLength);
    eHostName->setValidator(new HostFieldValidator(eHostName));
    sbGetName = hostButton(p, "sbGetName", PropGlyph::Lookup, {}, QRect(292, 20, 22, 21));

    Label4 = pageLabel(p, "Label4", "IP:", QRect(142, 50, 16, 14));
    meIP = new QLineEdit(p);
    meIP->setObjectName("meIP");
    meIP->setGeometry(160, 46, 130, 21);
    QFont courier("Courier New");
    courier.setStyleHint(QFont::Monospace);
    meIP->setFont(courier);
    // Four groups of up to three digits, the dots in place, blanks for
    // the positions not filled.
    meIP->setInputMask("000.000.000.000; ");
    meIP->installEventFilter(this);
    sbGetIP = hostButton(p, "sbGetIP", PropGlyph::Lookup, {}, QRect(292, 46, 22, 21));

    Label11 = pageLabel(p, "Label11", "Тип:", QRect(142, 77, 26, 14));
    cbLev = new QComboBox(p);
    cbLev->setObjectName("cbLev");
    cbLev->setGeometry(170, 72, 120, 22);
    const int pictures[LevelCount] = {4, 5, 6, 9};
    const char* kinds[LevelCount] = {"Вся сеть", "Группа/Домен", "Компьютер", "Неизвестно"};
    for (int i = 0; i < LevelCount; ++i)
        cbLev->addItem(owner_.LevelIcon(pictures[i]), kinds[i]);
    // Rows sized by their picture and text, and a list as wide as its widest
    // row, wider than the box if it must be: every kind reads whole.
    cbLev->setItemDelegate(new QStyledItemDelegate(cbLev));
    QAbstractItemView* kindList = cbLev->view();
    kindList->setMinimumWidth(kindList->sizeHintForColumn(0) + 2 * kindList->frameWidth());
    sbGetLev = hostButton(p, "sbGetLev", PropGlyph::Lookup, {}, QRect(292, 72, 22, 22));

    Label12 = pageLabel(p, "Label12", "Псевдоним:", QRect(142, 100, 140, 14));
    eAlias = new QLineEdit(p);
    eAlias->setObjectName("eAlias");
    eAlias->setGeometry(142, 116, 172, 21);
    eAlias->setMaxLength(MaxHostFieldLength);
    eAlias->setValidator(new HostFieldValidator(eAlias));
    cbNoAlias = new QCheckBox("Отключить псевдонимы", p);
    cbNoAlias->setObjectName("cbNoAlias");
    cbNoAlias->setGeometry(142, 142, 172, 17);

    Label3 = pageLabel(p, "Label3", "Цвет:", QRect(142, 172, 34, 14));
    SCol = new vcl::TShape(p, "SCol");
    SCol->setGeometry(180, 166, 25, 25);
    SCol->setToolTip("Выбор цвета");
    sbAutoColOne = hostButton(p, "sbAutoColOne", PropGlyph::AutoColor,
                              "Автоматический подбор цвета", QRect(210, 166, 25, 25));

    sbUp = hostButton(p, "sbUp", PropGlyph::Up, "Переместить вверх", QRect(142, 200, 25, 25));
    sbSortHost = hostButton(p, "sbSortHost", PropGlyph::Sort, "Сортировать в Алфавитном порядке",
                            QRect(172, 200, 25, 25));
    sbAutoCol =
        hostButton(p, "sbAutoCol", PropGlyph::AutoColor,
                   "Автоматический подбор цвета\r\nдля ВСЕХ компьютеров", QRect(202, 200, 25, 25));
    sbDown = hostButton(p, "sbDown", PropGlyph::Down, "Переместить вниз", QRect(232, 200, 25, 25));
    SbAdd = hostButton(p, "SbAdd", PropGlyph::Add, {}, QRect(142, 234, 84, 25), "Добавить");
    sbDel = hostButton(p, "sbDel", PropGlyph::Delete, {}, QRect(230, 234, 84, 25), "Удалить");
    cbHotTrackFav = new QCheckBox("Выбор одиночным щелчком", p);
    cbHotTrackFav->setObjectName("cbHotTrackFav");
    cbHotTrackFav->setGeometry(142, 266, 180, 17);

    connectHostsPage();
}

void TfProp::connectHostsPage() {
    // While the list is being rebuilt the current row and the entries may not match yet, so the
    // handler waits; the rebuilding method shows the entry itself at its end.
    connect(clbHosts, &QListWidget::currentRowChanged, this, [this] {
        if (!fillingHosts_)
            clbHostsClick();
    });
    // This signal comes for a changed text as well as for a changed check mark. That is why
    // refreshHostRow blocks the list's signals while it writes to an item.
    connect(clbHosts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!fillingHosts_)
            clbHostsClickCheck(item);
    });
    // textChanged also fires when code sets the text. The look-up buttons rely on this: they only
    // fill the edit, and the handler stores the value in the entry.
    connect(eHostName, &QLineEdit::textChanged, this, [this] { eHostNameChange(); });
    connect(meIP, &QLineEdit::textChanged, this, [this] { meIPChange(); });
    // activated comes only from a choice of the user. Code that sets the index must call
    // ApplyLevel itself, as ShowSelectedHost and sbGetLevClick do.
    connect(cbLev, &QComboBox::activated, this, [this] { cbLevChange(); });
    connect(eAlias, &QLineEdit::textChanged, this, [this] { eAliasChange(); });
    connect(cbNoAlias, &QCheckBox::clicked, this, [this] { cbNoAliasClick(); });
    SCol->OnMouseDown = [this] { SColMouseDown(); };
    connect(sbAutoColOne, &QToolButton::clicked, this, [this] { sbAutoColOneClick(); });
    connect(sbAutoCol, &QToolButton::clicked, this, [this] { sbAutoColClick(); });
    connect(sbSortHost, &QToolButton::clicked, this, [this] { sbSortHostClick(); });
    connect(sbUp, &QToolButton::clicked, this, [this] { sbUpClick(); });
    connect(sbDown, &QToolButton::clicked, this, [this] { sbDownClick(); });
    connect(SbAdd, &QToolButton::clicked, this, [this] { SbAddClick(); });
    connect(sbDel, &QToolButton::clicked, this, [this] { sbDelClick(); });
    connect(sbGetName, &QToolButton::clicked, this, [this] { sbGetNameClick(); });
    connect(sbGetIP, &QToolButton::clicked, this, [this] { sbGetIPClick(); });
    connect(sbGetLev, &QToolButton::clicked, this, [this] { sbGetLevClick(); });
}

bool TfProp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clbHosts && event->type() == QEvent::KeyPress &&
        clbHostsKeyDown(static_cast<QKeyEvent*>(event)->key()))
        return true;
    // A dot typed ends the group: its digits move to the right of their
    // places, as a stored address shows them, and the next group follows.
    if (watched == meIP && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->text() == QLatin1String(".")) {
        // Right after a dot (the field moves there by itself after a third
        // digit) the group has just begun: nothing to end.
        const int at = meIP->cursorPosition();
        const int group = at / 4;
        if (group < 3 && (at == 0 || at % 4 != 0)) {
            meIP->setText(alignAddressGroups(meIP->displayText(), group + 1));
            meIP->setCursorPosition((group + 1) * 4);
        }
        return true;
    }
    // Only the user moving on counts, not a box or another window taking over.
    if (watched == meIP && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            meIPExit();
    }
    return QWidget::eventFilter(watched, event);
}

// Gives an index valid for EditedHosts, or -1 when no row is current or the row has no entry. The
// handlers test for this before they touch an entry.
int TfProp::SelectedHost() const {
    const int row = clbHosts->currentRow();
    return row >= 0 && row < EditedHosts.size() ? row : -1;
}

// The index must be valid. For the name PC1 with the alias Anna the row reads Anna, or PC1 once
// cbNoAlias is ticked.
QString TfProp::HostRowText(int index) const {
    const FavoriteHost& host = EditedHosts[index];
    return !host.Alias.isEmpty() && !cbNoAlias->isChecked() ? host.Alias : host.Name;
}

// Row number and entry index are the same throughout the editor, so one index serves both.
void TfProp::refreshHostRow(int index) {
    QListWidgetItem* item = clbHosts->item(index);
    if (!item)
        return;
    // Without this, setText and setCheckState would come back as itemChanged and run
    // clbHostsClickCheck, as though the user had clicked the box.
    const QSignalBlocker blocker(clbHosts);
    item->setText(HostRowText(index));
    item->setCheckState(EditedHosts[index].Shown ? Qt::Checked : Qt::Unchecked);
    // The colour is not part of the item, so a changed colour, as after a swap of two entries,
    // needs a repaint of its own.
    clbHosts->viewport()->update();
}

void TfProp::FillHostList() {
    const int selected = SelectedHost();
    const QString remembered = selected >= 0 ? EditedHosts[selected].Name : QString();
    owner_.LockRedraw(clbHosts);
    fillingHosts_ = true;
    {
        const QSignalBlocker blocker(clbHosts);
        clbHosts->clear();
        int select = -1;
        for (int i = 0; i < EditedHosts.size(); ++i) {
            auto* item = new QListWidgetItem(HostRowText(i));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(EditedHosts[i].Shown ? Qt::Checked : Qt::Unchecked);
            clbHosts->addItem(item);
            if (EditedHosts[i].Name == remembered)
                select = i; // the last match stays
        }
        if (select < 0 && !EditedHosts.isEmpty())
            select = 0;
        if (PendingHostIndex >= 0 && PendingHostIndex < EditedHosts.size())
            select = PendingHostIndex;
        clbHosts->setCurrentRow(select);
        if (PendingHostIndex >= 0 && clbHosts->currentRow() == PendingHostIndex)
            PendingHostIndex = -1;
    }
    fillingHosts_ = false;
    owner_.UnlockRedraw(clbHosts);
    ShowSelectedHost();
}

void TfProp::ShowSelectedHost() {
    const int i = SelectedHost();
    if (i < 0) {
        // No host: no fields of one, no kind, and the address field as the
        // rule has it for no kind.
        eHostName->clear();
        meIP->clear();
        eAlias->clear();
        cbLev->setCurrentIndex(-1);
        ApplyLevel();
        return;
    }
    // Copies: the change events of the edits store into the entry as they go.
    const FavoriteHost host = EditedHosts[i];
    eHostName->setText(host.Name);
    SCol->SetBrushColor(colorFromValue(host.Color));
    meIP->setText(maskedAddress(host.IP));
    cbLev->setCurrentIndex(host.Level < LevelCount ? host.Level : LevelCount - 1);
    eAlias->setText(host.Alias);
    ApplyLevel();
}

void TfProp::clbHostsClick() {
    ShowSelectedHost();
}

// A click on a check box does not have to select its row, so the row is made current here and the
// edits then show the entry whose box was clicked.
void TfProp::clbHostsClickCheck(QListWidgetItem* item) {
    const int row = clbHosts->row(item);
    if (row < 0 || row >= EditedHosts.size())
        return;
    EditedHosts[row].Shown = item->checkState() == Qt::Checked;
    if (clbHosts->currentRow() != row)
        clbHosts->setCurrentRow(row);
}

bool TfProp::clbHostsKeyDown(int key) {
    if (key == Qt::Key_Insert) {
        SbAddClick();
        return true;
    }
    if (key == Qt::Key_Delete) {
        sbDelClick();
        return true;
    }
    return false;
}

void TfProp::eHostNameChange() {
    const int i = SelectedHost();
    if (i < 0)
        return;
    // The entry follows each keystroke; there is no separate step to accept the edit.
    EditedHosts[i].Name = eHostName->text();
    refreshHostRow(i);
}

void TfProp::eAliasChange() {
    const int i = SelectedHost();
    if (i < 0)
        return;
    EditedHosts[i].Alias = eAlias->text();
    refreshHostRow(i);
}

// displayText keeps the dots and the blanks of the mask in place, and addressFromMask makes the
// stored address of it.
void TfProp::meIPChange() {
    const int i = SelectedHost();
    if (i >= 0)
        EditedHosts[i].IP = addressFromMask(meIP->displayText());
}

void TfProp::meIPExit() {
    if (const QString aligned = alignAddressGroups(meIP->displayText(), 4);
        aligned != meIP->displayText())
        meIP->setText(aligned);
    const QString address = addressFromMask(meIP->displayText());
    if (address.isEmpty())
        return;
    const int selected = SelectedHost();
    for (int i = 0; i < EditedHosts.size(); ++i) {
        if (i == selected || EditedHosts[i].IP != address)
            continue;
        if (vcl::AskYesNo("IP адрес:" + meIP->text() + " поставлен в соответствие компьютеру " +
                              EditedHosts[i].Name + "\r\n" +
                              "Все равно использовать данный IP адрес?",
                          vcl::BoxKind::Warning, this))
            break;
        meIP->setFocus(Qt::OtherFocusReason);
    }
}

void TfProp::cbLevChange() {
    ApplyLevel();
}

// Levels 2 and 3 allow an address; 0 and 1 disable the box and its look-up but leave the stored
// address alone. With no level chosen the index is -1 and nothing is stored.
void TfProp::ApplyLevel() {
    const int level = cbLev->currentIndex();
    const bool computer = level > 1;
    setEnabledLook(meIP, computer);
    sbGetIP->setEnabled(computer);
    if (const int i = SelectedHost(); i >= 0 && level >= 0)
        EditedHosts[i].Level = std::uint8_t(level);
}

void TfProp::cbNoAliasClick() {
    UpdateAliasControls();
}

// The check box decides the text of every row that has an alias, so the whole list is filled
// again.
void TfProp::UpdateAliasControls() {
    setEnabledLook(eAlias, !cbNoAlias->isChecked());
    FillHostList();
}

void TfProp::AppendEditedHost(const QString& name, const QString& address, bool shown,
                              std::uint32_t color, std::uint8_t level, const QString& alias) {
    const QString key = asciiUpper(name);
    for (const FavoriteHost& host : EditedHosts)
        // Yes keeps the entry there as it is and adds none.
        if (asciiUpper(host.Name) == key &&
            vcl::AskYesNo("Компьютер с таким именем уже есть в списке\r\nЗаменить его свойства?",
                          vcl::BoxKind::Warning, this))
            return;
    EditedHosts.append(FavoriteHost{name, address, shown, color, level, alias});
}

// Starts a blank entry: shown, colour 0, and level 3, the last kind, which allows an address.
void TfProp::SbAddClick() {
    AppendEditedHost({}, {}, true, 0, 3, {});
    FillHostList();
    // FillHostList goes back to the entry selected before, so the last row, where new entries go,
    // is chosen explicitly.
    clbHosts->setCurrentRow(clbHosts->count() - 1);
    ShowSelectedHost();
    eHostName->setFocus(Qt::OtherFocusReason);
}

void TfProp::sbDelClick() {
    DeleteSelectedHost();
}

// Removes the entry and its row together without a full refill. The signals stay blocked until
// both agree again, or the edits could be filled from the wrong entry.
void TfProp::DeleteSelectedHost() {
    const int i = SelectedHost();
    if (i < 0)
        return;
    EditedHosts.removeAt(i);
    fillingHosts_ = true;
    {
        const QSignalBlocker blocker(clbHosts);
        // takeItem hands the item over to the caller, who has to delete it.
        delete clbHosts->takeItem(i);
        // The next entry moves up into the selection. After deleting row 2 of three, two entries
        // remain and row 1 is chosen; after the last entry the result is -1.
        clbHosts->setCurrentRow(std::min(i, int(EditedHosts.size()) - 1));
    }
    fillingHosts_ = false;
    clbHosts->viewport()->update();
    ShowSelectedHost();
}

// Swaps the entry with its neighbour; at either end nothing happens. The test of i itself is
// needed: with no selection, -1 and a step of +1 would give the valid target 0.
void TfProp::MoveSelectedHost(int step) {
    const int i = SelectedHost();
    const int target = i + step;
    if (i < 0 || target < 0 || target >= EditedHosts.size())
        return;
    EditedHosts.swapItemsAt(i, target);
    refreshHostRow(i);
    refreshHostRow(target);
    // The signals are not blocked here, so the edits are loaded again from the entry at its new
    // place.
    clbHosts->setCurrentRow(target);
}

void TfProp::sbUpClick() {
    MoveSelectedHost(-1);
}

void TfProp::sbDownClick() {
    MoveSelectedHost(+1);
}

void TfProp::sbSortHostClick() {
    SortHosts();
}

void TfProp::SortHosts() {
    // The selection stays on the entry, wherever the sort puts it.
    const int selected = SelectedHost();
    const QString name = selected >= 0 ? EditedHosts[selected].Name : QString();
    sortHostsByName(EditedHosts);
    if (selected >= 0) {
        // FillHostList remembers the name at the current row, so that row must already point to
        // the entry's new place. With C, A, B and C selected, row 0 holds A after the sort, and A
        // would be selected instead.
        const QSignalBlocker blocker(clbHosts);
        clbHosts->setCurrentRow(int(hostNames(EditedHosts).lastIndexOf(name)));
    }
    FillHostList();
}

// The colour dialog starts from the entry's colour, or from the shape's when nothing is selected;
// then only the shape changes. Cancelling leaves both as they were.
void TfProp::SColMouseDown() {
    const int i = SelectedHost();
    std::int32_t color =
        i >= 0 ? std::int32_t(EditedHosts[i].Color) : colorValueOf(SCol->BrushColor());
    if (!pickColor(color))
        return;
    SCol->SetBrushColor(colorFromValue(std::uint32_t(color)));
    if (i >= 0)
        EditedHosts[i].Color = std::uint32_t(color);
    clbHosts->viewport()->update();
}

void TfProp::sbAutoColOneClick() {
    const int i = SelectedHost();
    if (i < 0)
        return;
    // Uses the background colour as edited in the dialog, so a change not yet applied already
    // counts.
    EditedHosts[i].Color = std::uint32_t(RandomColor(EditedBackColor));
    SCol->SetBrushColor(colorFromValue(EditedHosts[i].Color));
    clbHosts->viewport()->update();
}

void TfProp::sbAutoColClick() {
    RandomizeColors();
    for (FavoriteHost& host : EditedHosts)
        host.Color = std::uint32_t(RandomColor(EditedBackColor));
    clbHosts->viewport()->update();
    // Brings the colour shape up to date with the selected entry's new colour.
    ShowSelectedHost();
}

// The row delegate fills its background from the Base colour. Setting it when the page is shown
// lets the list follow a background colour changed on another page.
void TfProp::tsHostsShow() {
    QPalette pal = clbHosts->palette();
    pal.setColor(QPalette::Base, colorFromValue(std::uint32_t(EditedBackColor)));
    clbHosts->setPalette(pal);
}

void TfProp::sbGetIPClick() {
    const int i = SelectedHost();
    if (i < 0 || EditedHosts[i].Name.isEmpty())
        return;
    const QString address = LookupAddress ? LookupAddress(EditedHosts[i].Name) : QString();
    if (address.isEmpty()) {
        vcl::ShowNotice("Не удалось получить IP адрес", vcl::BoxModality::Application, this);
        return;
    }
    const QString old = EditedHosts[i].IP;
    if (address == old)
        return;
    if (old.isEmpty() || vcl::AskYesNo("Найденный IP адрес компьютера:  " + address + "\r\n" +
                                           "имеющийся IP адрес:  " + old + "\r\n\r\n" +
                                           "Заменить \"старый\" адрес найденным?",
                                       vcl::BoxKind::Confirmation, this))
        meIP->setText(maskedAddress(address));
}

void TfProp::sbGetNameClick() {
    const int i = SelectedHost();
    if (i < 0 || EditedHosts[i].IP.isEmpty())
        return;
    const QString name = LookupName ? LookupName(EditedHosts[i].IP) : QString();
    if (name.isEmpty()) {
        vcl::ShowNotice("Неудалось получить Название компьютера", vcl::BoxModality::Application,
                        this);
        return;
    }
    const QString old = EditedHosts[i].Name;
    if (asciiUpper(name) == asciiUpper(old))
        return;
    if (old.isEmpty() || vcl::AskYesNo("Найденное название компьютера:  " + name + "\r\n" +
                                           "имеющееся название:  " + old + "\r\n\r\n" +
                                           "Заменить старое название найденным?",
                                       vcl::BoxKind::Confirmation, this))
        eHostName->setText(name);
}

void TfProp::sbGetLevClick() {
    const int level = int(owner_.LevelFromTree(eHostName->text()));
    cbLev->setCurrentIndex(std::min(level, LevelCount - 1));
    ApplyLevel();
}
