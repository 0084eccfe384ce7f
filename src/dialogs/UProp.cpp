// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/UProp.h"

#include "dialogs/HostEdit.h"
#include "dialogs/PropGlyphs.h"
#include "core/Settings.h"
#include "network/NetUtils.h"
#include "util/UUtils.h"
#include "vcl/Colors.h"
#include "vcl/Dialogs.h"
#include "vcl/Registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <utility>

TfProp* fProp = nullptr;

namespace {

QColor toQColor(std::int32_t value) {
    return colorFromValue(std::uint32_t(value));
}

} // namespace

// --- TfProp ---

TfProp::TfProp(QWidget* parent, PropOwner& owner)
    // A dialog of the main window: its transient, kept above it.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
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
    // Needed beside closeEvent for a form destroyed together with its parent, which gets no close
    // event.
    if (fProp == this)
        fProp = nullptr;
}

void TfProp::FormCreate() {
    // Done while the form is still hidden, since Qt hides a visible window when its flags change.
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
    // Base is written in both cases: the colour put into the palette by an earlier disabling would
    // otherwise stay after enabling.
    pal.setColor(QPalette::Base, enabled ? QApplication::palette().color(QPalette::Base)
                                         : QApplication::palette().color(QPalette::Button));
    edit->setPalette(pal);
}

void TfProp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window that is restored can get a show event again; loading a second time would overwrite
    // what the user has changed meanwhile.
    if (!loaded_) {
        loaded_ = true;
        FormShow();
    }
}

// fProp is cleared here and not left to the destructor, because the deletion comes later and the
// pointer would meanwhile lead to a closed form.
void TfProp::closeEvent(QCloseEvent* event) {
    // Closing by any means frees the form; nothing is applied. The next
    // opening makes a fresh one.
    if (fProp == this)
        fProp = nullptr;
    event->accept();
    QWidget::closeEvent(event);
}

bool TfProp::event(QEvent* event) {
    // Runs at each activation, also on return from the colour dialog or a message box.
    // ShowHistoryColors paints from the edited copies, so colours chosen but not yet applied
    // survive it.
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TfProp::FormShow() {
    // 1. What exists on one family only.
    const bool nt = owner_.NtFamily();
    cbUsedIP->setVisible(nt);
    edtCapt->setVisible(nt);
    Label1->setVisible(nt);
    if (!nt)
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
    EditedBackColor = owner_.HistoryColor();
    EditedTextColor = owner_.HistoryFontColor();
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
    EditedHosts = owner_.FavoriteHosts();
    HostsAtOpening = EditedHosts;
    // 12.
    cbHotTrackFav->setChecked(owner_.FavoritesHotTrack());
    cbHotTrack->setChecked(owner_.TreeHotTrack());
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
    // edtCapt and cbCloseWndMsg are absent from the list above because they also depend on
    // cbInput; turning the history off disables them through this call.
    cbInputClick();
}

void TfProp::cbInputClick() {
    const bool on = cbInput->isChecked() && cbHistory->isChecked();
    edtCapt->setEnabled(on);
    cbCloseWndMsg->setEnabled(on);
}

void TfProp::cbItalicOtpClick() {
    // Working on a copy of the current font changes the slant alone, so face and size remain.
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
    // The two modes exclude each other on screen only: a checked cbStartRefresh stays checked
    // while disabled, and ApplySettings still stores it.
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
    // On refusal color keeps its old value, and the false result spares the caller a redraw.
    if (cdHostCol->exec() != QDialog::Accepted)
        return false;
    color = colorValueOf(cdHostCol->currentColor());
    return true;
}

void TfProp::sGroundMouseDown() {
    // The swatches are not among the controls cbHistoryClick disables, so the check is made here,
    // before the colour dialog opens.
    if (cbHistory->isChecked() && pickColor(EditedBackColor))
        ShowHistoryColors();
}

void TfProp::sTextMouseDown() {
    if (cbHistory->isChecked() && pickColor(EditedTextColor))
        ShowHistoryColors();
}

void TfProp::sbAutoColGroundClick() {
    // Changes the edited copy; the main window gets the colour from ApplySettings.
    EditedBackColor = RandomColor(EditedTextColor);
    ShowHistoryColors();
}

void TfProp::sbAutoColTextClick() {
    EditedTextColor = RandomColor(EditedBackColor);
    ShowHistoryColors();
}

void TfProp::sbOkClick() {
    // Comes before close, which starts the form's deletion; the controls have to be read first.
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
    owner_.SetHistoryColor(EditedBackColor);
    owner_.SetHistoryFontColor(EditedTextColor);
    // 5.
    Settings.OutputItalic = cbItalicOtp->isChecked();
    Settings.InputItalic = cbItalicInp->isChecked();
    Settings.NoAlias = cbNoAlias->isChecked();
    Settings.SendGroup = cbSendGroup->isChecked();
    // 6. Hosts the main window added while the dialog was open (a delivered
    // message to a new name, the tree's "Добавить в Избранное") are kept.
    // Indexed: a scan of both lists for every host is quadratic in a long list.
    HostIndex atOpening, edited;
    for (const FavoriteHost& host : owner_.FavoriteHosts())
        if (atOpening.find(HostsAtOpening, host.Name) < 0 &&
            edited.find(EditedHosts, host.Name) < 0)
            EditedHosts.append(host);
    owner_.SetFavoriteHosts(EditedHosts);
    // 7.
    owner_.SetFavoritesHotTrack(cbHotTrackFav->isChecked());
    owner_.SetTreeHotTrack(cbHotTrack->isChecked());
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
        owner_.StartNetworkScan();
    // 11. - 13.
    owner_.SettingsApplied();

    if (!autoStartError.isEmpty())
        vcl::ShowErrorBox("Запуск при входе в систему не изменён.\r\n" + autoStartError,
                          vcl::BoxModality::Application, this);
}
