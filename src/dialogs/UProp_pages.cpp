// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog's pages: their controls, where they stand and what
// their clicks call.
#include "dialogs/HostEdit.h"
#include "dialogs/PropGlyphs.h"
#include "dialogs/UProp.h"

#include <QRadioButton>
#include <QValidator>
#include <algorithm>

namespace {

// Control characters would end the line of the settings file.
class CaptionValidator : public QValidator {
public:
    using QValidator::QValidator;
    // The text is changed in place through the reference, and the line edit takes over what is
    // left, so a pasted "a", line feed, "b" becomes "ab". Tabs are below 0x20 and go as well. The
    // result is Acceptable for whatever comes in, an empty caption included, so this filter cleans
    // the text and never blocks typing.
    State validate(QString& input, int&) const override {
        input.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
        return Acceptable;
    }
};

// The settings file reads strings up to this length.
constexpr int MaxCaptionLength = 2047;

// The position is relative to the parent, which also owns the box and deletes it. The height is
// fixed at 17, so a caption has to fit on one line within w.
QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& caption, int x, int y,
                    int w = 312) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(x, y, w, 17);
    return box;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption, int x, int y,
              int w = 200, int h = 14) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
}

// The button starts with no focus at all. A caller that wants it in the Tab order has to set
// another focus policy afterwards, as the history page does for its colour buttons.
QToolButton* glyphButton(QWidget* parent, const QString& name, PropGlyph glyph, const QString& hint,
                         const QRect& at) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(propGlyph(glyph));
    b->setToolTip(hint);
    b->setGeometry(at);
    b->setFocusPolicy(Qt::NoFocus); // pressing it leaves the focus where it was
    b->setAutoRaise(false);
    return b;
}

// A sample of message text to look at, not to edit. With both scroll bars off, nothing shows that
// text has run past the rectangle, so the text has to fit in it.
QPlainTextEdit* example(QWidget* parent, const QString& name, const QString& text,
                        const QRect& at) {
    auto* m = new QPlainTextEdit(text, parent);
    m->setObjectName(name);
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setFocusPolicy(Qt::NoFocus);
    m->setGeometry(at);
    return m;
}

} // namespace

// --- TRadioGroup ---

TRadioGroup::TRadioGroup(QWidget* parent, const QString& name, const QStringList& items)
    : QGroupBox(parent), group_(new QButtonGroup(this)) {
    setObjectName(name);
    // The id given to the group is the item's position in the list, and ItemIndex() and
    // SetItemIndex() rely on that. Rows are 18 apart and start below the frame's title: three
    // items stand at y 18, 36 and 54, and the last ends at 71.
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(name + QString::number(i));
        button->setGeometry(8, 18 + 18 * i, 290, 17);
        group_->addButton(button, i);
    }
}

// Gives -1 while no button is checked, which is the state after construction.
int TRadioGroup::ItemIndex() const {
    return group_->checkedId();
}

// An index without a button, such as -1 or one past the last item, leaves the present choice as it
// is. The selection therefore can't be cleared through this method.
void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* b = group_->button(index))
        b->setChecked(true);
}

// --- TSpinEdit ---

TSpinEdit::TSpinEdit(QWidget* parent, const QString& name) : QSpinBox(parent) {
    setObjectName(name);
    setRange(0, MaxTimeRefresh);
    setSingleStep(1);
    setValue(30);
    // Runs when Enter is pressed or the focus leaves. It reads what was typed and writes it back
    // as the number it was taken for, so the field doesn't keep text that differs from the value.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { SetValue(Value()); });
}

// Reads the text and not value(), so a number still being typed counts too. valueFromText() and
// fixup() use the same conversion, which keeps the three in agreement about what a given text
// means.
int TSpinEdit::Value() const {
    return timeRefreshFromText(lineEdit()->text());
}

// The value is brought into the range first, so a negative number becomes 0. The text is then
// written with QString::number, as plain digits without the locale's formatting, which is the form
// Value() reads back.
void TSpinEdit::SetValue(int value) {
    setValue(std::clamp(value, minimum(), maximum()));
    lineEdit()->setText(QString::number(this->value()));
}

// Unfit text is Intermediate and not Invalid, so the field lets it be typed and it is settled when
// editing ends. An empty field fails toInt and "-5" lies below the minimum 0: both may stand for
// the moment.
QValidator::State TSpinEdit::validate(QString& input, int&) const {
    bool ok = false;
    const int v = input.toInt(&ok);
    return ok && v >= minimum() && v <= maximum() ? QValidator::Acceptable
                                                  : QValidator::Intermediate;
}

int TSpinEdit::valueFromText(const QString& text) const {
    return timeRefreshFromText(text);
}

// The spin box calls this when editing ends on text that validate() did not find Acceptable, and
// goes on with the replacement.
void TSpinEdit::fixup(QString& input) const {
    input = QString::number(timeRefreshFromText(input));
}

// tsMain has to exist by now: with a null parent the controls would be separate windows that
// nobody owns. The order of creation is also the Tab order, so moving a line here changes how the
// keyboard walks through the page.
void TfProp::createMainPage() {
    QWidget* p = tsMain;
    cbUsedIP = checkBox(p, "cbUsedIP", "Работать по IP адресу, если  известен.", 8, 8);
    cbUnwrap = checkBox(p, "cbUnwrap", "Всплывать при приходе сообщения", 8, 28);
    cbAlwOnTop = checkBox(p, "cbAlwOnTop", "Всегда сверху", 8, 48);
    // The box on the frame's top edge is the frame's title: made first, so
    // the Tab key reaches it before the frame's choices.
    cbClearOldMsg = checkBox(p, "cbClearOldMsg", "Очищать окно ввода при отправке", 16, 68, 236);
    // The box covers y 68 to 85 and the frame's edge runs at 76, behind it. Without a filled
    // background the frame's line would show through the caption.
    cbClearOldMsg->setAutoFillBackground(true);
    // The order of these captions fixes the numbers of ItemIndex(), from 0 to 2. A new choice put
    // in the middle would change the meaning of those after it.
    rgTypeClear = new TRadioGroup(
        p, "rgTypeClear",
        {" всегда", " если сообщение не редактировалось", " только отправленную часть сообщения"});
    rgTypeClear->setGeometry(8, 76, 306, 76);
    // Being made before the frame, the box lies under it in the stacking order. Raising it puts it
    // on top without touching the Tab order.
    cbClearOldMsg->raise();
    cbMinX = checkBox(p, "cbMinX", "Кнопка  ' X '  как ' _ '  (свернуть)", 8, 160);
    cbHostDD = checkBox(p, "cbHostDD", "Раскрывать список ' Кому ' при переходе к нему", 8, 180);
    cbSound = checkBox(p, "cbSound", "Звуковой сигнал при получении сообщения", 8, 200);
    cbStartMin = checkBox(p, "cbStartMin", "Стартовать свернутым", 8, 220);
    cbAutoStart = checkBox(p, "cbAutoStart", "Стартовать при загрузке  Windows", 8, 240);
    cbSendGroup =
        checkBox(p, "cbSendGroup", "Включить отсылку сообщений группе компьютеров", 8, 260);

    // clicked() comes from the user's action and not from setChecked(), so filling in the boxes
    // from code doesn't run these handlers.
    connect(cbClearOldMsg, &QCheckBox::clicked, this, [this] { cbClearOldMsgClick(); });
    connect(cbSendGroup, &QCheckBox::clicked, this, [this] { cbSendGroupClick(); });
}

void TfProp::createHistoryPage() {
    QWidget* p = tsHistory;
    // This group box is only a drawn frame. The controls inside it are children of the page, so
    // their positions count from the page's corner, and hiding or disabling the frame would not
    // reach them. It is made first so that they lie above it.
    GroupBox1 = new QGroupBox(p);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(6, 12, 310, 270);
    cbHistory = checkBox(p, "cbHistory", "Показывать историю", 14, 4, 150);
    cbHistory->setAutoFillBackground(true);
    cbHistory->raise();

    cbOutput = checkBox(p, "cbOutput", "Исходящих сообщений", 16, 28, 150);
    cbItalicOtp = checkBox(p, "cbItalicOtp", "Курсивом исходящие", 168, 28, 144);
    cbInput = checkBox(p, "cbInput", "Входящих сообщений", 16, 48, 150);
    cbItalicInp = checkBox(p, "cbItalicInp", "Курсивом входящие", 168, 48, 144);
    cbCloseWndMsg = checkBox(p, "cbCloseWndMsg", "Закрывать окно сообщения", 16, 68, 296);
    Label1 = label(p, "Label1", "Название окна службы сообщений:", 16, 90, 290);
    edtCapt = new QLineEdit(p);
    edtCapt->setObjectName("edtCapt");
    edtCapt->setGeometry(16, 105, 290, 21);
    edtCapt->setMaxLength(MaxCaptionLength);
    // setValidator() doesn't take ownership. The line edit is passed as the parent so that the
    // validator is deleted with it.
    edtCapt->setValidator(new CaptionValidator(edtCapt));
    cbMsgNewLine = checkBox(p, "cbMsgNewLine", "Текст сообщения с новой строки", 16, 132, 290);
    cbTimeVis = checkBox(p, "cbTimeVis", "Показвать время", 16, 152, 150);
    cbDateVis = checkBox(p, "cbDateVis", "Показывать дату", 168, 152, 144);

    Label6 = label(p, "Label6", "Цвет фона:", 16, 183, 80);
    sGround = new vcl::TShape(p, "sGround");
    sGround->setGeometry(96, 178, 25, 25);
    sGround->setToolTip("Выбор цвета фона");
    sbAutoColGround = glyphButton(p, "sbAutoColGround", PropGlyph::AutoColor,
                                  "Автоматический подбор цвета", QRect(126, 178, 25, 25));
    // Replaces the NoFocus set by glyphButton(): the Tab key can reach the button, while a mouse
    // click still leaves the focus where it was.
    sbAutoColGround->setFocusPolicy(Qt::TabFocus);
    Label7 = label(p, "Label7", "Цвет текста:", 16, 213, 80);
    sText = new vcl::TShape(p, "sText");
    sText->setGeometry(96, 208, 25, 25);
    sText->setToolTip("Выбор цвета текста");
    sbAutoColText = glyphButton(p, "sbAutoColText", PropGlyph::AutoColor,
                                "Автоматический подбор цвета", QRect(126, 208, 25, 25));
    sbAutoColText->setFocusPolicy(Qt::TabFocus);

    // Unlike GroupBox1, this box is the real parent of the two samples, so their rectangles count
    // from its corner: the first, at (6, 8), stands at (166, 182) on the page.
    GroupBox2 = new QGroupBox(p);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(160, 174, 148, 100);
    mExampl = example(GroupBox2, "mExampl", "Исходящее \n cообщение", QRect(6, 8, 136, 42));
    mExamplInp = example(GroupBox2, "mExamplInp", " Входящее \nсообщение", QRect(6, 52, 136, 42));

    connect(cbHistory, &QCheckBox::clicked, this, [this] { cbHistoryClick(); });
    connect(cbInput, &QCheckBox::clicked, this, [this] { cbInputClick(); });
    connect(cbItalicOtp, &QCheckBox::clicked, this, [this] { cbItalicOtpClick(); });
    connect(cbItalicInp, &QCheckBox::clicked, this, [this] { cbItalicInpClick(); });
    // The shapes report a press through a callable member and not a signal. It holds one handler,
    // so another assignment would replace this one, where connect() would add to it.
    sGround->OnMouseDown = [this] { sGroundMouseDown(); };
    sText->OnMouseDown = [this] { sTextMouseDown(); };
    connect(sbAutoColGround, &QToolButton::clicked, this, [this] { sbAutoColGroundClick(); });
    connect(sbAutoColText, &QToolButton::clicked, this, [this] { sbAutoColTextClick(); });
}

void TfProp::createNetPage() {
    QWidget* p = tsNet;
    cbAutoRefresh = checkBox(p, "cbAutoRefresh",
                             "Автоматически обновлять список компьютеров в сети", 4, 10, 320);
    Label8 = label(p, "Label8", "Через каждые:", 26, 36, 90);
    // The field, 22 high at y 32, and the labels on both sides, 14 high at y 36, share the middle
    // line y 43. Move the three together.
    seTimeRefresh = new TSpinEdit(p, "seTimeRefresh");
    seTimeRefresh->setGeometry(118, 32, 64, 22);
    Label9 = label(p, "Label9", "минут", 188, 36, 60);
    cbStartRefresh = checkBox(p, "cbStartRefresh",
                              "Автоматически бновлять только при старте программы ", 4, 64, 320);
    cbFastRefresh = checkBox(p, "cbFastRefresh",
                             "Быстрое обновление (паралельное сканирование сети,", 4, 90, 320);
    cbFastRefresh->setToolTip("требует больше оперативной памяти");
    // Second line of the caption above, which a check box can't wrap by itself. It is a separate
    // label, so clicking it doesn't toggle cbFastRefresh.
    Label10 = label(p, "Label10", "требует больше оперативной памяти)", 22, 107, 290);
    cbSaveNet =
        checkBox(p, "cbSaveNet", "Сохранять сетевое окружение до следующего запуска", 4, 132, 320);
    cbAutoSort = checkBox(p, "cbAutoSort", "Выстраивать в алфавитном порядке", 4, 156);
    cbHotTrack = checkBox(p, "cbHotTrack", "Выбор одиночным щелчком", 4, 180);
    connect(cbAutoRefresh, &QCheckBox::clicked, this, [this] { cbAutoRefreshClick(); });
}

void TfProp::createMultiWindowPage() {
    GroupBox3 = new QGroupBox(TabSheet1);
    GroupBox3->setObjectName("GroupBox3");
    GroupBox3->setGeometry(8, 8, 300, 60);
    // A child of the frame, so (10, 24) is (18, 32) on the page, and disabling GroupBox3 disables
    // the box too.
    cbMultiWind =
        checkBox(GroupBox3, "cbMultiWind", "Включить многооконный интерфейс", 10, 24, 280);
}
