#include "dialogs/UProp.h"

#include "dialogs/HostEdit.h"
#include "dialogs/PropGlyphs.h"
#include "main_window/HistoryGrid.h"
#include "main_window/UWispel.h"
#include "network/NetUtils.h"
#include "util/UUtils.h"
#include "vcl/Dialogs.h"
#include "vcl/Registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QValidator>
#include <utility>

namespace {

// Control characters would end the line of the settings file.
class CaptionValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
        return Acceptable;
    }
};

// The settings file reads strings up to this length.
constexpr int MaxCaptionLength = 2047;

QColor toQColor(std::int32_t value) {
    return colorFromValue(std::uint32_t(value));
}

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
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(name + QString::number(i));
        button->setGeometry(8, 18 + 18 * i, 290, 17);
        group_->addButton(button, i);
    }
}

int TRadioGroup::ItemIndex() const {
    return group_->checkedId();
}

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
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { SetValue(Value()); });
}

int TSpinEdit::Value() const {
    return timeRefreshFromText(lineEdit()->text());
}

void TSpinEdit::SetValue(int value) {
    setValue(std::clamp(value, minimum(), maximum()));
    lineEdit()->setText(QString::number(this->value()));
}

QValidator::State TSpinEdit::validate(QString& input, int&) const {
    bool ok = false;
    const int v = input.toInt(&ok);
    return ok && v >= minimum() && v <= maximum() ? QValidator::Acceptable
                                                  : QValidator::Intermediate;
}

int TSpinEdit::valueFromText(const QString& text) const {
    return timeRefreshFromText(text);
}

void TSpinEdit::fixup(QString& input) const {
    input = QString::number(timeRefreshFromText(input));
}

// --- TfProp ---

TfProp::TfProp(TfWispel* owner)
    // A dialog of the main window: its transient, kept above it.
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      LookupAddress(NameToIP), LookupName(IPToName), owner_(owner) {
    setObjectName("fProp");
    setWindowTitle("Настройки");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(328, 351);
    // The dialog font of the form library, 8 points (11 pixels), was a
    // narrow one: the captions fit the fixed size only in a condensed face.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    dialogFont.setStretch(QFont::SemiCondensed);
    setFont(dialogFont);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 0, 328, 313);
    PageControl1->setUsesScrollButtons(false);
    auto page = [this](const QString& name, const QString& caption) {
        auto* w = new QWidget;
        w->setObjectName(name);
        PageControl1->addTab(w, caption);
        return w;
    };
    tsMain = page("tsMain", "Основные");
    tsHistory = page("tsHistory", "История");
    tsHosts = page("tsHosts", "Избранные");
    tsNet = page("tsNet", "Обзор cети");
    // The multi-window page is never a tab: the user cannot reach it.
    TabSheet1 = new QWidget(this);
    TabSheet1->setObjectName("TabSheet1");
    TabSheet1->hide();

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setGeometry(2, 315, 324, 34);
    auto bottomButton = [this](const QString& name, const QString& caption, PropGlyph glyph,
                               int x) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setIcon(propGlyph(glyph));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, 319, 84, 26);
        return b;
    };
    sbOk = bottomButton("sbOk", "OK", PropGlyph::Ok, 146);
    sbCancel = bottomButton("sbCancel", "Отмена", PropGlyph::Cancel, 236);

    cdHostCol = new QColorDialog(this);
    cdHostCol->setObjectName("cdHostCol");

    createMainPage();
    createHistoryPage();
    createHostsPage();
    createNetPage();
    createMultiWindowPage();

    connect(sbOk, &QToolButton::clicked, this, [this] { sbOkClick(); });
    connect(sbCancel, &QToolButton::clicked, this, [this] { sbCancelClick(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            tsHistoryShow();
        else if (index == 2)
            tsHostsShow();
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TfProp::~TfProp() {
    if (fProp == this)
        fProp = nullptr;
}

void TfProp::createMainPage() {
    QWidget* p = tsMain;
    cbUsedIP = checkBox(p, "cbUsedIP", "Работать по IP адресу, если  известен.", 8, 8);
    cbUnwrap = checkBox(p, "cbUnwrap", "Всплывать при приходе сообщения", 8, 28);
    cbAlwOnTop = checkBox(p, "cbAlwOnTop", "Всегда сверху", 8, 48);
    // The box on the frame's top edge is the frame's title: made first, so
    // the Tab key reaches it before the frame's choices.
    cbClearOldMsg = checkBox(p, "cbClearOldMsg", "Очищать окно ввода при отправке", 16, 68, 236);
    cbClearOldMsg->setAutoFillBackground(true);
    rgTypeClear = new TRadioGroup(
        p, "rgTypeClear",
        {" всегда", " если сообщение не редактировалось", " только отправленную часть сообщения"});
    rgTypeClear->setGeometry(8, 76, 306, 76);
    cbClearOldMsg->raise();
    cbMinX = checkBox(p, "cbMinX", "Кнопка  ' X '  как ' _ '  (свернуть)", 8, 160);
    cbHostDD = checkBox(p, "cbHostDD", "Раскрывать список ' Кому ' при переходе к нему", 8, 180);
    cbSound = checkBox(p, "cbSound", "Звуковой сигнал при получении сообщения", 8, 200);
    cbStartMin = checkBox(p, "cbStartMin", "Стартовать свернутым", 8, 220);
    cbAutoStart = checkBox(p, "cbAutoStart", "Стартовать при загрузке  Windows", 8, 240);
    cbSendGroup =
        checkBox(p, "cbSendGroup", "Включить отсылку сообщений группе компьютеров", 8, 260);

    connect(cbClearOldMsg, &QCheckBox::clicked, this, [this] { cbClearOldMsgClick(); });
    connect(cbSendGroup, &QCheckBox::clicked, this, [this] { cbSendGroupClick(); });
}

void TfProp::createHistoryPage() {
    QWidget* p = tsHistory;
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
    sbAutoColGround->setFocusPolicy(Qt::TabFocus);
    Label7 = label(p, "Label7", "Цвет текста:", 16, 213, 80);
    sText = new vcl::TShape(p, "sText");
    sText->setGeometry(96, 208, 25, 25);
    sText->setToolTip("Выбор цвета текста");
    sbAutoColText = glyphButton(p, "sbAutoColText", PropGlyph::AutoColor,
                                "Автоматический подбор цвета", QRect(126, 208, 25, 25));
    sbAutoColText->setFocusPolicy(Qt::TabFocus);

    GroupBox2 = new QGroupBox(p);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(160, 174, 148, 100);
    mExampl = example(GroupBox2, "mExampl", "Исходящее \n cообщение", QRect(6, 8, 136, 42));
    mExamplInp = example(GroupBox2, "mExamplInp", " Входящее \nсообщение", QRect(6, 52, 136, 42));

    connect(cbHistory, &QCheckBox::clicked, this, [this] { cbHistoryClick(); });
    connect(cbInput, &QCheckBox::clicked, this, [this] { cbInputClick(); });
    connect(cbItalicOtp, &QCheckBox::clicked, this, [this] { cbItalicOtpClick(); });
    connect(cbItalicInp, &QCheckBox::clicked, this, [this] { cbItalicInpClick(); });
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
    seTimeRefresh = new TSpinEdit(p, "seTimeRefresh");
    seTimeRefresh->setGeometry(118, 32, 64, 22);
    Label9 = label(p, "Label9", "минут", 188, 36, 60);
    cbStartRefresh = checkBox(p, "cbStartRefresh",
                              "Автоматически бновлять только при старте программы ", 4, 64, 320);
    cbFastRefresh = checkBox(p, "cbFastRefresh",
                             "Быстрое обновление (паралельное сканирование сети,", 4, 90, 320);
    cbFastRefresh->setToolTip("требует больше оперативной памяти");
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
    cbMultiWind =
        checkBox(GroupBox3, "cbMultiWind", "Включить многооконный интерфейс", 10, 24, 280);
}

void TfProp::FormCreate() {
    if (Settings.AlwOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    PendingHostIndex = -1;
    // sbGetName and sbGetLev show sbGetIP's picture, the single automatic
    // colour buttons sbAutoCol's (set where they are made).
    PageControl1->setCurrentIndex(0);
}

void TfProp::setEnabledLook(QWidget* edit, bool enabled) {
    edit->setEnabled(enabled);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, enabled ? QApplication::palette().color(QPalette::Base)
                                         : QApplication::palette().color(QPalette::Button));
    edit->setPalette(pal);
}

void TfProp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        FormShow();
    }
}

void TfProp::closeEvent(QCloseEvent* event) {
    // Closing by any means frees the form; nothing is applied. The next
    // opening makes a fresh one.
    if (fProp == this)
        fProp = nullptr;
    event->accept();
    QWidget::closeEvent(event);
}

bool TfProp::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TfProp::FormShow() {
    // 1. What exists on one family only.
    cbUsedIP->setVisible(IsWinNT);
    edtCapt->setVisible(IsWinNT);
    Label1->setVisible(IsWinNT);
    if (!IsWinNT)
        cbCloseWndMsg->setText("Не показывать в виде системного сообщения");
    // 2.
    cbUsedIP->setChecked(Settings.UsedIP);
    cbClearOldMsg->setChecked(Settings.ClearOldMsg);
    rgTypeClear->SetItemIndex(int(ClearType(Settings.TypeClearOldMsg)));
    cbClearOldMsgClick();
    // 3.
    cbHistory->setChecked(Settings.VisibleHistory);
    edtCapt->setText(QString(Settings.CaptionSS).trimmed());
    cbInput->setChecked(Settings.HistoryInput);
    cbOutput->setChecked(Settings.HistoryOutput);
    cbMsgNewLine->setChecked(Settings.MsgNewLine);
    cbTimeVis->setChecked(Settings.HistoryTimeVisible);
    cbDateVis->setChecked(Settings.HistoryDateVisible);
    cbCloseWndMsg->setChecked(Settings.ClosedWndMsg);
    cbUnwrap->setChecked(Settings.Unwrap);
    cbHistoryClick();
    // 4.
    cbAlwOnTop->setChecked(Settings.AlwOnTop);
    cbStartMin->setChecked(Settings.MinimizeStart);
    cbMinX->setChecked(Settings.MinimizeX);
    // 5.
    cbAutoStart->setChecked(AutoStartEntry(AutoStartValueName, {}, false, false));
    // 6. Loading never asks about group sends.
    cbHostDD->setChecked(Settings.HostsDroppedDown);
    cbSound->setChecked(Settings.Sound);
    cbSendGroup->setChecked(Settings.SendGroup);
    // 7.
    EditedBackColor = owner_->HistoryColor();
    EditedTextColor = owner_->HistoryFontColor();
    // 8.
    cbItalicOtp->setChecked(Settings.OutputItalic);
    cbItalicOtpClick();
    cbItalicInp->setChecked(Settings.InputItalic);
    cbItalicInpClick();
    // 9.
    tsHostsShow();
    // 10. The list is filled at the end (15); only the controls follow now.
    cbNoAlias->setChecked(Settings.NoAlias);
    setEnabledLook(eAlias, !cbNoAlias->isChecked());
    // 11.
    EditedHosts = owner_->HostList;
    HostsAtOpening = EditedHosts;
    // 12.
    cbHotTrackFav->setChecked(owner_->FavoritesHotTrack());
    cbHotTrack->setChecked(owner_->TreeHotTrack());
    // 13.
    cbStartRefresh->setChecked(Settings.StartRefresh);
    cbAutoRefresh->setChecked(Settings.AutoRefresh);
    seTimeRefresh->SetValue(Settings.TimeRefresh);
    cbFastRefresh->setChecked(Settings.FastRefresh);
    cbAutoRefreshClick();
    // 14.
    cbSaveNet->setChecked(Settings.SaveNet);
    cbAutoSort->setChecked(Settings.AutoSort);
    cbMultiWind->setChecked(Settings.MultiWinEnabled);
    // 15.
    FillHostList();
    ShowHistoryColors();
}

void TfProp::FormActivate() {
    ShowHistoryColors();
    tsHostsShow();
}

void TfProp::tsHistoryShow() {
    ShowHistoryColors();
}

void TfProp::cbClearOldMsgClick() {
    rgTypeClear->setEnabled(cbClearOldMsg->isChecked());
}

void TfProp::cbHistoryClick() {
    const bool on = cbHistory->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             cbTimeVis, cbOutput, cbInput, cbMsgNewLine, cbDateVis, sbAutoColText, sbAutoColGround,
             Label1, Label6, Label7, cbItalicInp, cbItalicOtp})
        w->setEnabled(on);
    cbInputClick();
}

void TfProp::cbInputClick() {
    const bool on = cbInput->isChecked() && cbHistory->isChecked();
    edtCapt->setEnabled(on);
    cbCloseWndMsg->setEnabled(on);
}

void TfProp::cbItalicOtpClick() {
    QFont f = mExampl->font();
    f.setItalic(cbItalicOtp->isChecked());
    mExampl->setFont(f);
}

void TfProp::cbItalicInpClick() {
    QFont f = mExamplInp->font();
    f.setItalic(cbItalicInp->isChecked());
    mExamplInp->setFont(f);
}

void TfProp::cbAutoRefreshClick() {
    setEnabledLook(seTimeRefresh, cbAutoRefresh->isChecked());
    cbStartRefresh->setEnabled(!cbAutoRefresh->isChecked());
}

void TfProp::cbSendGroupClick() {
    // Only the user's own check asks; unchecking never does.
    if (!cbSendGroup->isChecked())
        return;
    if (vcl::ShowMessageBox(
            vcl::BoxKind::Warning,
            "ВНИМАНИЕ!\r\nВы хотите включить функцию, которая позволяет рассылать сообщения "
            "большому количеству пользователей сети.\r\nЕсли вы не я вляетесь администратором "
            "сети , НЕ ВКЛЮЧАЙТЕ эту функцию.\r\n\r\nХотите отключить эту функцию? ",
            vcl::BoxModality::Application, this))
        cbSendGroup->setChecked(false);
}

void TfProp::ShowHistoryColors() {
    sGround->SetBrushColor(toQColor(EditedBackColor));
    sText->SetBrushColor(toQColor(EditedTextColor));
    for (QPlainTextEdit* m : {mExampl, mExamplInp}) {
        QPalette pal = m->palette();
        pal.setColor(QPalette::Base, toQColor(EditedBackColor));
        pal.setColor(QPalette::Text, toQColor(EditedTextColor));
        m->setPalette(pal);
        m->viewport()->update();
    }
}

bool TfProp::pickColor(std::int32_t& color) {
    cdHostCol->setCurrentColor(toQColor(color));
    if (cdHostCol->exec() != QDialog::Accepted)
        return false;
    color = colorValueOf(cdHostCol->currentColor());
    return true;
}

void TfProp::sGroundMouseDown() {
    if (cbHistory->isChecked() && pickColor(EditedBackColor))
        ShowHistoryColors();
}

void TfProp::sTextMouseDown() {
    if (cbHistory->isChecked() && pickColor(EditedTextColor))
        ShowHistoryColors();
}

void TfProp::sbAutoColGroundClick() {
    EditedBackColor = RandomColor(EditedTextColor);
    ShowHistoryColors();
}

void TfProp::sbAutoColTextClick() {
    EditedTextColor = RandomColor(EditedBackColor);
    ShowHistoryColors();
}

void TfProp::sbOkClick() {
    ApplySettings();
    close();
}

void TfProp::sbCancelClick() {
    close();
}

void TfProp::ApplySettings() {
    // 1.
    Settings.UsedIP = cbUsedIP->isChecked();
    Settings.ClearOldMsg = cbClearOldMsg->isChecked();
    Settings.TypeClearOldMsg = ClearType(std::max(0, rgTypeClear->ItemIndex()));
    Settings.VisibleHistory = cbHistory->isChecked();
    Settings.CaptionSS = edtCapt->text().trimmed();
    Settings.HistoryInput = cbInput->isChecked();
    Settings.HistoryOutput = cbOutput->isChecked();
    Settings.MsgNewLine = cbMsgNewLine->isChecked();
    Settings.HistoryTimeVisible = cbTimeVis->isChecked();
    Settings.HistoryDateVisible = cbDateVis->isChecked();
    Settings.ClosedWndMsg = cbCloseWndMsg->isChecked();
    Settings.Unwrap = cbUnwrap->isChecked();
    Settings.AlwOnTop = cbAlwOnTop->isChecked();
    Settings.MinimizeStart = cbStartMin->isChecked();
    Settings.MinimizeX = cbMinX->isChecked();
    // 2. The one change that reaches the disk at once. A refused one is
    // told once everything else is applied.
    QString autoStartError;
    try {
        AutoStartEntry(AutoStartValueName, QCoreApplication::applicationFilePath(),
                       cbAutoStart->isChecked(), true);
    } catch (const vcl::ERegistryException& e) {
        autoStartError = QString::fromUtf8(e.what());
    }
    // 3.
    Settings.HostsDroppedDown = cbHostDD->isChecked();
    Settings.Sound = cbSound->isChecked();
    // 4.
    owner_->SetHistoryColor(EditedBackColor);
    owner_->SetHistoryFontColor(EditedTextColor);
    // 5.
    Settings.OutputItalic = cbItalicOtp->isChecked();
    Settings.InputItalic = cbItalicInp->isChecked();
    Settings.NoAlias = cbNoAlias->isChecked();
    Settings.SendGroup = cbSendGroup->isChecked();
    // 6. Hosts the main window added while the dialog was open (a delivered
    // message to a new name, the tree's "Добавить в Избранное") are kept.
    // Indexed: a scan of both lists for every host is quadratic in a long list.
    HostIndex atOpening, edited;
    for (const FavoriteHost& host : std::as_const(owner_->HostList))
        if (atOpening.find(HostsAtOpening, host.Name) < 0 &&
            edited.find(EditedHosts, host.Name) < 0)
            EditedHosts.append(host);
    owner_->HostList = EditedHosts;
    // 7.
    owner_->SetFavoritesHotTrack(cbHotTrackFav->isChecked());
    owner_->SetTreeHotTrack(cbHotTrack->isChecked());
    // 8.
    Settings.StartRefresh = cbStartRefresh->isChecked();
    // 9. Switching the periodic refresh on browses at once.
    const bool startScan = !Settings.AutoRefresh && cbAutoRefresh->isChecked();
    // 10.
    Settings.AutoRefresh = cbAutoRefresh->isChecked();
    Settings.TimeRefresh = seTimeRefresh->Value();
    Settings.FastRefresh = cbFastRefresh->isChecked();
    Settings.SaveNet = cbSaveNet->isChecked();
    Settings.AutoSort = cbAutoSort->isChecked();
    Settings.MultiWinEnabled = cbMultiWind->isChecked();
    if (startScan)
        owner_->StartNetworkScan();
    // 11. - 13.
    owner_->FillHostCombo();
    owner_->UpdateRecipientInfo(); // the edited list may know the recipient otherwise
    owner_->update();
    owner_->FormPaint();
    owner_->cbLev->update();
    owner_->sgHistory->Refresh();
    owner_->ApplyTopmost();

    if (!autoStartError.isEmpty())
        vcl::ShowErrorBox("Запуск при входе в систему не изменён.\r\n" + autoStartError,
                          vcl::BoxModality::Application, this);
}
