// The main window's frame: its panels, the sizes that follow the window, the
// remembered bounds, the tray icon and the shared context menu.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "vcl/TrayIcon.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

using vcl::SetAlign;
using vcl::SetHeight;
using vcl::SetWidth;
using vcl::TAlign;
using vcl::TPanel;
using vcl::TSplitter;

namespace {

// Runs a function after each resize of a widget.
class ResizeHook : public QObject {
public:
    // The hook is a child of the widget it watches, so it is destroyed with it and the callers
    // need not keep the pointer.
    ResizeHook(QWidget* w, std::function<void()> f) : QObject(w), f_(std::move(f)) {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize)
            f_();
        return false;
    }

private:
    std::function<void()> f_;
};

// True when the window is neither minimised, maximised nor full screen. Only then do its bounds
// describe a size worth remembering or restoring.
bool normalState(const QWidget* w) {
    return !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

TPanel* panel(QWidget* parent, const QString& name, TAlign align) {
    auto* p = new TPanel(parent, name);
    SetAlign(p, align);
    return p;
}

// Counts the ancestors: a top item is level 0, its child 1 and a grandchild 2. PopupMenu1Popup
// treats levels above 1 as computers.
int treeLevel(const QTreeWidgetItem* item) {
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++level;
    return level;
}

// Goes by the selection and not by the current item, which can exist without being selected.
// Returns null when nothing is selected.
QTreeWidgetItem* selectedNode(const QTreeWidget* tree) {
    QList<QTreeWidgetItem*> items = tree->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

} // namespace

QToolButton* TfWispel::toolButton(QWidget* parent, const QString& name, const QString& hint,
                                  icons::Glyph glyph) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    // Without focus the buttons leave the caret and the selection in the field the user was typing
    // in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(icons::glyphIcon(glyph));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(24, 24);
    return b;
}

// Builds the window from the outside in: first the left panel, the splitter and the right panel,
// then what goes inside them. Both create methods use pMain or pNet as parents, so the panels must
// exist before the calls.
void TfWispel::createControls() {
    setMinimumSize(265, 300);
    resize(500, 400);

    pMain = panel(this, "pMain", TAlign::alLeft);
    pMain->setMinimumWidth(249);
    pMain->resize(270, pMain->height());
    spNet = new TSplitter(this, "spNet", TAlign::alLeft);
    spNet->resize(4, spNet->height());
    connect(spNet, &TSplitter::Moved, this, [this] { spNetMoved(); });
    pNet = panel(this, "pNet", TAlign::alClient);
    pNet->setMinimumSize(144, 100);

    createMessagePanel();
    createNetworkPanel();
    InitComposing();
}

void TfWispel::createMessagePanel() {
    Panel3 = panel(pMain, "Panel3", TAlign::alClient);
    Panel3->setMinimumHeight(10);
    Panel5 = panel(pMain, "Panel5", TAlign::alBottom);
    Panel5->setMinimumHeight(170);
    Panel5->resize(Panel5->width(), 170);
    Splitter1 = new TSplitter(pMain, "Splitter1", TAlign::alBottom);
    Splitter1->resize(Splitter1->width(), 4);
    connect(Splitter1, &TSplitter::Moved, this, [this] { Splitter1Moved(); });

    sgHistory = new THistoryGrid(Panel3);
    sgHistory->setObjectName("sgHistory");
    SetAlign(sgHistory, TAlign::alClient);
    // The grid has no images of its own and asks the form for them, so ilBolls serves the history
    // as well as the favourites.
    sgHistory->DrawImage = [this](QPainter& p, int x, int y, int index) {
        ilBolls.Draw(p, x, y, index);
    };
    hookHistoryGrid();

    Panel4 = panel(Panel5, "Panel4", TAlign::alBottom);
    Panel4->resize(Panel4->width(), 31);
    btnOk = new QPushButton("Отправить", Panel4);
    btnOk->setObjectName("btnOk");
    btnOk->setToolTip("Отправить (Ctrl + Enter)");
    btnOk->setIcon(icons::glyphIcon(icons::Glyph::Send));
    btnOk->setGeometry(3, 3, 100, 27);
    // The send button is not aligned by its panel; this hook keeps its width in step through
    // Panel4Resize.
    new ResizeHook(Panel4, [this] { Panel4Resize(); });

    Panel7 = panel(Panel5, "Panel7", TAlign::alLeft);
    Panel7->resize(26, Panel7->height());
    btnClear = toolButton(Panel7, "btnClear", "Очистить историю", icons::Glyph::Clear);
    sbTools = toolButton(Panel7, "sbTools", "Настройки", icons::Glyph::Tools);
    sbNet = toolButton(Panel7, "sbNet", "Обзор сети", icons::Glyph::Net);
    sbNet->setCheckable(true);
    sbtHelp = toolButton(Panel7, "sbtHelp", "Помощь", icons::Glyph::Help);
    sbAbout = toolButton(Panel7, "sbAbout", "О программе", icons::Glyph::About);
    // The buttons are 24 pixels high and stand 25 apart, so their tops are at 1, 26, 51, 76 and
    // 101.
    int y = 1;
    for (QToolButton* b : {btnClear, sbTools, sbNet, sbtHelp, sbAbout}) {
        b->move(1, y);
        y += 25;
    }
    connect(btnClear, &QToolButton::clicked, this, [this] { btnClearClick(); });
    connect(sbTools, &QToolButton::clicked, this, [this] { sbToolsClick(); });
    connect(sbtHelp, &QToolButton::clicked, this, [this] { sbtHelpClick(); });
    connect(sbAbout, &QToolButton::clicked, this, [this] { sbAboutClick(); });

    Panel8 = panel(Panel5, "Panel8", TAlign::alClient);
    Panel6 = panel(Panel8, "Panel6", TAlign::alTop);
    Panel6->resize(Panel6->width(), 23);
    Panel6->setContentsMargins(0, 1, 2, 1);
    Label1 = new QLabel("Кому:", Panel6);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->resize(38, Label1->height());
    SetAlign(Label1, TAlign::alLeft);
    stCountChar = new QLabel("0", Panel6);
    stCountChar->setObjectName("stCountChar");
    stCountChar->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stCountChar->resize(30, stCountChar->height());
    SetAlign(stCountChar, TAlign::alRight);
    cbLev = new QComboBox(Panel6);
    cbLev->setObjectName("cbLev");
    const char* levels[] = {"Сеть", "Группа/Домен", "Компьютер", "Неизвестно"};
    const int levelImages[] = {icons::Globe, icons::Group, icons::ComputerLight,
                               icons::ComputerUnknown};
    // The entries carry only a picture, with their names in the tooltips. Their order matters:
    // indexes 0, 1 and 2 stand for the same levels as in FavoritePicture, and 3 is the unknown
    // kind.
    for (int i = 0; i < 4; ++i) {
        cbLev->addItem(ilBolls.Icon(levelImages[i]), QString());
        cbLev->setItemData(i, QString::fromUtf8(levels[i]), Qt::ToolTipRole);
    }
    cbLev->resize(44, cbLev->height());
    SetAlign(cbLev, TAlign::alRight);
    cbHost = new QComboBox(Panel6);
    cbHost->setObjectName("cbHost");
    cbHost->setEditable(true);
    cbHost->setInsertPolicy(QComboBox::NoInsert);
    // An editable combo box brings its own completer, which would fill in text while the user
    // types a name; NoInsert above likewise keeps Enter from adding the typed text to the list.
    cbHost->setCompleter(nullptr);
    SetAlign(cbHost, TAlign::alClient);

    mMsg = new QPlainTextEdit(Panel8);
    mMsg->setObjectName("mMsg");
    mMsg->setMinimumHeight(40);
    SetAlign(mMsg, TAlign::alClient);
}

void TfWispel::createNetworkPanel() {
    pBtn2 = panel(pNet, "pBtn2", TAlign::alTop);
    pBtn2->resize(pBtn2->width(), 26);
    sbMain = toolButton(pBtn2, "sbMain", "Обе панели", icons::Glyph::Main);
    sbMain->setCheckable(true);
    sbTreeUpdNW = toolButton(pBtn2, "sbTreeUpdNW", "Обзор сети", icons::Glyph::TreeUpd);
    sbTreeUpdNW->setCheckable(true);
    sbSearch = toolButton(pBtn2, "sbSearch", "Поиск в сети", icons::Glyph::Search);
    sbTools2 = toolButton(pBtn2, "sbTools2", "Настройки", icons::Glyph::Tools);
    sbtHelp2 = toolButton(pBtn2, "sbtHelp2", "Помощь", icons::Glyph::Help);
    sbAbout2 = toolButton(pBtn2, "sbAbout2", "О программе", icons::Glyph::About);
    int x = 1;
    for (QToolButton* b : {sbMain, sbTreeUpdNW, sbSearch, sbTools2, sbtHelp2, sbAbout2}) {
        b->move(x, 1);
        x += 25;
    }
    // These three repeat buttons of the left panel and share their handlers. They start out
    // hidden.
    for (QToolButton* b : {sbTools2, sbtHelp2, sbAbout2})
        b->hide();
    connect(sbTools2, &QToolButton::clicked, this, [this] { sbToolsClick(); });
    connect(sbtHelp2, &QToolButton::clicked, this, [this] { sbtHelpClick(); });
    connect(sbAbout2, &QToolButton::clicked, this, [this] { sbAboutClick(); });

    lbFavorits = new TOrvaneListBox(pNet);
    lbFavorits->setObjectName("lbFavorits");
    // Takes the focus on a click but is passed over by the Tab key; the tree below is set up the
    // same way.
    lbFavorits->setFocusPolicy(Qt::ClickFocus);
    QFont bold = lbFavorits->font();
    bold.setBold(true);
    lbFavorits->setFont(bold);
    lbFavorits->resize(lbFavorits->width(), 130);
    SetAlign(lbFavorits, TAlign::alBottom);
    Splitter2 = new TSplitter(pNet, "Splitter2", TAlign::alBottom);
    Splitter2->resize(Splitter2->width(), 4);
    connect(Splitter2, &TSplitter::Moved, this, [this] { Splitter2Moved(); });
    gNetView = new QProgressBar(pNet);
    gNetView->setObjectName("gNetView");
    gNetView->setTextVisible(false);
    gNetView->setStyleSheet("QProgressBar::chunk { background: rgb(95, 181, 243); }");
    gNetView->resize(gNetView->width(), 7);
    gNetView->hide();
    SetAlign(gNetView, TAlign::alBottom);

    tvNetWork = new QTreeWidget(pNet);
    tvNetWork->setObjectName("tvNetWork");
    tvNetWork->setHeaderHidden(true);
    tvNetWork->setIndentation(19);
    tvNetWork->setIconSize(QSize(16, 16));
    tvNetWork->setFocusPolicy(Qt::ClickFocus);
    tvNetWork->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetAlign(tvNetWork, TAlign::alClient);
}

// Builds the one menu that the tray icon and five controls share. PopupMenu1Popup later shows,
// hides and enables its items to suit the place it opens at, so each item is kept in a member. The
// five controls must already exist when this runs.
void TfWispel::createPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // The tray's menu opens with two separators in a row; keep both.
    PopupMenu1->setSeparatorsCollapsible(false);
    auto item = [this](const char* name, const char* caption, void (TfWispel::*handler)()) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        // An item given a null handler is still added but does nothing when chosen.
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    auto separator = [this](const char* name) {
        QAction* a = PopupMenu1->addSeparator();
        a->setObjectName(name);
        return a;
    };
    nSendMsg = item("nSendMsg", "Отправить сообщение", &TfWispel::nSendMsgClick);
    nDetectIP = item("nDetectIP", "Определить IP адрес", &TfWispel::nDetectIPClick);
    nAddToFav = item("nAddToFav", "Добавить в Избранное", &TfWispel::nAddToFavClick);
    N1 = separator("N1");
    nCopy = item("nCopy", "Копировать (Ctrl + C)", &TfWispel::nCopyClick);
    nPaste = item("nPaste", "Вставить (Ctrl + V)", &TfWispel::nPasteClick);
    N2 = separator("N2");
    nSettings = item("nSettings", "Свойства", &TfWispel::nSettingsClick);
    nRestore = item("nRestore", "Развернуть", &TfWispel::nRestoreClick);
    nTools = item("nTools", "Настройки", &TfWispel::nToolsClick);
    nRazrel1 = separator("nRazrel1");
    nExit = item("nExit", "Выход", &TfWispel::nExitClick);

    // Between openings the menu is the tray's: a tray that shows it on its
    // own then finds it ready.
    connect(PopupMenu1, &QMenu::aboutToHide, this, [this] {
        // A menu announces its hiding before the chosen action is triggered. The reset waits for
        // the event loop, so that handlers such as nCopyClick still find the control in
        // PopupComponent. The visibility test skips the reset if the menu has been opened again
        // meanwhile.
        QTimer::singleShot(0, this, [this] {
            if (!PopupMenu1->isVisible()) {
                PopupComponent = TrayIcon;
                PopupMenu1Popup(TrayIcon);
            }
        });
    });

    for (QWidget* w : {static_cast<QWidget*>(tvNetWork), static_cast<QWidget*>(lbFavorits),
                       static_cast<QWidget*>(sgHistory), static_cast<QWidget*>(mMsg),
                       static_cast<QWidget*>(cbHost)})
        attachPopup(w);
}

// Makes a right click on the control open the shared menu. In a combo box the line edit gets the
// click, so the signal is taken from there, while PopupFor is still given the combo itself. The
// combo must be editable, or it has no line edit.
void TfWispel::attachPopup(QWidget* control) {
    QWidget* source = control;
    if (auto* combo = qobject_cast<QComboBox*>(control))
        source = combo->lineEdit();
    source->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(source, &QWidget::customContextMenuRequested, this, [this, control, source](QPoint p) {
        // Scroll areas report the point in their viewport.
        QWidget* origin = source;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(source))
            origin = area->viewport();
        PopupFor(control, origin->mapToGlobal(p));
    });
}

void TfWispel::PopupFor(QWidget* control, const QPoint& globalPos) {
    // The component is set first because the chosen item's handler reads it, and the items are
    // adjusted before popup() so that the menu is measured and placed with its final contents.
    PopupComponent = control;
    PopupMenu1Popup(control);
    PopupMenu1->popup(globalPos);
}

// Needs PopupMenu1 and the controls to exist already: the menu is handed to the tray icon here,
// and the last call adjusts its items.
void TfWispel::createTrayIcon() {
    TrayIcon = new TRxTrayIcon(this);
    TrayIcon->setObjectName("TrayIcon");
    TrayIcon->Interval = 300;
    TrayIcon->SetPopupMenu(PopupMenu1);
    connect(TrayIcon, &TRxTrayIcon::Click, this, [this] { TrayIconClick(); });
    // The tray shows the menu without going through PopupFor, so the same preparation is done
    // here.
    connect(TrayIcon, &TRxTrayIcon::PopupRequested, this, [this] {
        PopupComponent = TrayIcon;
        PopupMenu1Popup(TrayIcon);
    });
    connect(TrayIcon, &TRxTrayIcon::availabilityChanged, this, [](bool available) {
        // Never leave the window hidden behind a tray that went away; a tray
        // that appears takes a minimised window as minimising would have.
        if (available)
            vcl::Application->HideTaskbarButton();
        else
            vcl::Application->ShowTaskbarButton();
    });
    PopupComponent = TrayIcon;
    PopupMenu1Popup(TrayIcon);
}

// --- sizes and bounds ---

QRect TfWispel::WindowBounds() const {
    // The outer rectangle, frame included. The stored bounds and the layout ratios are all
    // measured on it, so code that saves or applies them must not mix in the inner size.
    return frameGeometry();
}

// move() takes the corner of the frame but resize() takes the size without it, so the margins are
// subtracted from the size only. With an outer size of 500 by 400 and margins of 4 left, right and
// below and 24 above, the widget becomes 492 by 372.
void TfWispel::SetWindowBounds(const QRect& outer) {
    if (!windowHandle())
        winId(); // the platform window knows the frame it will get
    pendingBounds_ = outer;
    // Stored before the window is moved or resized: the events this causes call FitPendingBounds,
    // which finds the margins unchanged and stops instead of coming back here.
    appliedMargins_ = windowHandle()->frameMargins();
    move(outer.topLeft());
    resize(outer.width() - appliedMargins_.left() - appliedMargins_.right(),
           outer.height() - appliedMargins_.top() - appliedMargins_.bottom());
}

void TfWispel::FitPendingBounds() {
    // A window manager may put its frame around the window only once it is
    // shown; the stored size is the outer one, so fit the window to it again.
    if (!pendingBounds_.isValid() || !windowHandle() || !normalState(this))
        return;
    if (windowHandle()->frameMargins() != appliedMargins_)
        SetWindowBounds(pendingBounds_);
}

void TfWispel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing fits the stored bounds. They are dropped after two seconds, since
    // FitPendingBounds also runs on each move and resize and could otherwise undo a size the user
    // has chosen since.
    if (!shownOnce_) {
        shownOnce_ = true;
        FitPendingBounds();
        QTimer::singleShot(2000, this, [this] { pendingBounds_ = QRect(); });
    }
}

// Turns the stored shares of the outer window size back into pixels. With a height of 400 and
// RelMsg at 0.425 the message panel gets 170. A share is applied only while its panel is in use,
// and the width of pMain only when both panels are shown.
void TfWispel::ApplyLayoutRatios() {
    if (creating_)
        return;
    QRect bounds = WindowBounds();
    if (Settings.VisibleMain)
        SetHeight(Panel5, roundHalfEven(bounds.height() * double(RelMsg)));
    if (Settings.VisibleNet)
        SetHeight(lbFavorits, roundHalfEven(bounds.height() * double(RelFav)));
    // The network panel keeps a minimum width only when it stands alone; beside the message panel
    // it may shrink to nothing.
    pNet->setMinimumWidth(Settings.VisibleNet && !Settings.VisibleMain ? 144 : 0);
    if (Settings.VisibleNet && Settings.VisibleMain)
        SetWidth(pMain, roundHalfEven(bounds.width() * double(RelMain)));
    tvNetWork->viewport()->update();
}

// Copies the bounds into Settings, except while tracking is off or the window is minimised,
// maximised or full screen, so the last normal size survives those states.
void TfWispel::RecordGeometry() {
    if (!TrackGeometry || !normalState(this))
        return;
    QRect b = WindowBounds();
    Settings.Left = b.left();
    Settings.Top = b.top();
    Settings.Width = b.width();
    Settings.Heigth = b.height();
}

void TfWispel::RecordPosition() {
    if (!TrackGeometry || !normalState(this))
        return;
    QRect b = WindowBounds();
    // Each coordinate is taken on its own and only when positive. At left -8 and top 120 just the
    // top is stored and Settings.Left keeps its earlier value.
    if (b.left() > 0)
        Settings.Left = b.left();
    if (b.top() > 0)
        Settings.Top = b.top();
}

// Maximised comes from the window itself and wins over formMinimized_, the form's own flag. That
// flag is cleared in changeEvent once the window is no longer minimised.
TWindowState TfWispel::FormWindowState() const {
    if (windowState() & Qt::WindowMaximized)
        return TWindowState::wsMaximized;
    return formMinimized_ ? TWindowState::wsMinimized : TWindowState::wsNormal;
}

void TfWispel::WindMaxMin() {
    ApplyLayoutRatios();
    RecordGeometry();
}

void TfWispel::WindMove() {
    RecordPosition();
}

void TfWispel::FormResize() {
    ApplyLayoutRatios();
    sgHistory->Refresh();
}

void TfWispel::FormPaint() {
    // isHidden() equal to the wanted visibility means that the two disagree. isHidden() tells
    // whether the grid itself was hidden, so it stays right while the whole window is not on
    // screen.
    if (sgHistory->isHidden() == Settings.VisibleHistory)
        sgHistory->setVisible(Settings.VisibleHistory);
}

void TfWispel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Pending bounds are fitted first, so that the layout and the recorded size below start from
    // the corrected window.
    FitPendingBounds();
    WindMaxMin();
    FormResize();
}

void TfWispel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitPendingBounds();
    WindMove();
}

// The switch is put off to the event loop. Several paints may queue it before it runs; FormPaint
// tests the condition again, so the later calls do nothing.
void TfWispel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Showing or hiding a child while painting would disturb this paint.
    if (sgHistory->isHidden() == Settings.VisibleHistory)
        QTimer::singleShot(0, this, [this] { FormPaint(); });
}

void TfWispel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // A restore or maximise by the user makes the form's own state
        // what the window shows again.
        if (!(windowState() & Qt::WindowMinimized))
            formMinimized_ = false;
    }
}

void TfWispel::Splitter1Moved() {
    // The panels are laid out first, so the height read next is the final one. The share is taken
    // of the outer height, as ApplyLayoutRatios expects: 170 of 400 is kept as 0.425 and survives
    // the next resize.
    pMain->Aligner()->Realign();
    RelMsg = float(Panel5->height()) / float(WindowBounds().height());
}

void TfWispel::Panel4Resize() {
    // Leaves 3 pixels on either side, as the button starts at 3: a panel 250 wide gives a button
    // of 244.
    btnOk->resize(Panel4->width() - 6, btnOk->height());
}

// Null stands for the form itself, here and in UnlockRedraw. The lock is a plain switch and not a
// count, so the first unlock ends it even after two locks.
void TfWispel::LockRedraw(QWidget* window) {
    if (!window)
        window = this;
    window->setUpdatesEnabled(false);
}

void TfWispel::UnlockRedraw(QWidget* window, bool erase) {
    if (!window)
        window = this;
    window->setUpdatesEnabled(true);
    window->update();
    // Each child at any depth is marked for repainting too. With erase set the window is painted
    // at once instead of on the next pass of the event loop.
    for (QWidget* child : window->findChildren<QWidget*>())
        child->update();
    if (erase)
        window->repaint();
}

// Does nothing when the flag already matches the setting, so it can be called on each activation
// and deactivation without disturbing the window.
void TfWispel::ApplyTopmost() {
    bool on = Settings.AlwOnTop;
    Qt::WindowFlags flags = windowFlags();
    if (bool(flags & Qt::WindowStaysOnTopHint) == on)
        return;
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (QWindow* window = windowHandle()) {
        // Changing the flags through the widget would hide and re-show the
        // window; the native window takes the new stacking as it is.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        // No native window exists yet, so the ordinary call has nothing on screen to disturb.
        setWindowFlags(flags);
    }
}

// --- application events ---

void TfWispel::AppMinimize() {
    TrayIcon->SetAnimated(false);
    // Without a notification area the taskbar button is the way back.
    if (TrayIcon->Available())
        vcl::Application->HideTaskbarButton();
}

void TfWispel::AppRestore() {
    TrayIcon->SetAnimated(false);
    vcl::Application->BringToFront();
}

void TfWispel::AppActivate() {
    ApplyTopmost();
}
void TfWispel::AppDeactivate() {
    ApplyTopmost();
}

void TfWispel::TrayIconClick() {
    vcl::Application->Restore();
}

// --- context menu ---

void TfWispel::PopupMenu1Popup(QObject* c) {
    // Adjusts the shared menu to the place it opens at: first it works out what was clicked, then
    // it sets the items to match. Lists, the tree and the recipient box count only when they have
    // entries, so an empty one offers no copying.
    QTreeWidgetItem* node = selectedNode(tvNetWork);
    bool onHost = c == cbHost && cbHost->count() > 0;
    bool onMemo = c == mMsg;
    bool onHistory = c == sgHistory && sgHistory->RowCount() > 0;
    bool onTree = c == tvNetWork && tvNetWork->topLevelItemCount() > 0;
    bool onFavorite = c == lbFavorits && lbFavorits->count() > 0;
    bool onTray = c == TrayIcon;
    // Only nodes below the second level are computers; the network and its groups are levels 0 and
    // 1.
    bool treeComputer = onTree && node && treeLevel(node) > 1;
    int favorite = lbFavorits->currentRow();
    bool favoriteComputer = onFavorite && favorite >= 0 && FavoriteHostLevel(favorite) > 1;

    nSettings->setVisible(c == lbFavorits || c == sgHistory || c == tvNetWork);
    nPaste->setEnabled(onMemo || onHost);
    nCopy->setEnabled(onHost || onHistory || onTree || onFavorite || onMemo);
    nPaste->setVisible(!onTray);
    nCopy->setVisible(!onTray);
    nSendMsg->setVisible(onFavorite || onTree || onHistory);
    nAddToFav->setVisible(onTree);
    // With SendGroup on, whole groups are allowed as recipients and favourites. Otherwise both
    // items need a computer, taken from the selected node or the current favourite.
    if (Settings.SendGroup) {
        nSendMsg->setEnabled(true);
        nAddToFav->setEnabled(true);
    } else if (onTree) {
        nSendMsg->setEnabled(treeComputer);
        nAddToFav->setEnabled(treeComputer);
    } else if (onFavorite) {
        nSendMsg->setEnabled(favoriteComputer);
        nAddToFav->setEnabled(favoriteComputer);
    }
    nDetectIP->setVisible(onFavorite || onTree || onHistory);
    // Finding an address needs a single computer, so SendGroup makes no difference here.
    if (onTree)
        nDetectIP->setEnabled(treeComputer);
    else if (onFavorite)
        nDetectIP->setEnabled(favoriteComputer);
    for (QAction* a : {nRazrel1, nTools, nRestore, nExit})
        a->setVisible(onTray);
}

// Takes the row, selection or node from the given control. If there is none the text stays empty,
// and the clipboard is set to it all the same.
void TfWispel::CopyFromControl(QObject* c) {
    QString text;
    if (c == sgHistory) {
        int row = sgHistory->Row();
        if (row >= 0)
            text = sgHistory->History()->rowText(row);
    } else if (c == cbHost) {
        text = cbHost->lineEdit()->selectedText();
    } else if (c == mMsg) {
        // The cursor returns line breaks in the selection as U+2029, which other programs would
        // not show as new lines.
        text = mMsg->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
    } else if (c == tvNetWork) {
        if (QTreeWidgetItem* node = selectedNode(tvNetWork))
            text = node->text(0);
    } else if (c == lbFavorits) {
        if (QListWidgetItem* item = lbFavorits->currentItem())
            text = item->text();
    }
    QGuiApplication::clipboard()->setText(text);
}

// Inserts at the caret and replaces a selection, as typing would. Controls other than these two
// are ignored.
void TfWispel::PasteIntoControl(QObject* c) {
    QString text = QGuiApplication::clipboard()->text();
    if (c == cbHost)
        cbHost->lineEdit()->insert(text);
    else if (c == mMsg)
        mMsg->insertPlainText(text);
}

void TfWispel::nCopyClick() {
    CopyFromControl(PopupComponent);
}
void TfWispel::nPasteClick() {
    PasteIntoControl(PopupComponent);
}
void TfWispel::nSendMsgClick() {
    PickRecipient(PopupComponent);
}

// Opens the settings page that belongs to the control the menu was opened on. From the favourites
// the current row goes along, so that OpenSettings can point the dialog at its host; -1 passes no
// row.
void TfWispel::nSettingsClick() {
    if (PopupComponent == tvNetWork)
        OpenSettings(3, -1);
    else if (PopupComponent == lbFavorits)
        OpenSettings(2, lbFavorits->currentRow());
    else if (PopupComponent == sgHistory)
        OpenSettings(1, -1);
}

void TfWispel::nRestoreClick() {
    vcl::Application->Restore();
}
void TfWispel::nToolsClick() {
    OpenSettings(0, -1);
}
void TfWispel::nExitClick() {
    RequestExit();
}
void TfWispel::sbToolsClick() {
    OpenSettings(0, -1);
}

// --- values kept by the controls ---

TColor TfWispel::HistoryColor() const {
    return TColor(sgHistory->Color());
}

// The favourites list takes the same background. It is set through the palette's Base colour
// because lbFavoritsDrawItem fills each row from there.
void TfWispel::SetHistoryColor(TColor color) {
    sgHistory->SetColor(std::uint32_t(color));
    QPalette pal = lbFavorits->palette();
    pal.setColor(QPalette::Base, colorFromValue(sgHistory->Color()));
    lbFavorits->setPalette(pal);
}

TColor TfWispel::HistoryFontColor() const {
    return TColor(sgHistory->FontColor());
}
void TfWispel::SetHistoryFontColor(TColor color) {
    sgHistory->SetFontColor(std::uint32_t(color));
}

bool TfWispel::FavoritesHotTrack() const {
    return lbFavorits->HotTrack;
}
void TfWispel::SetFavoritesHotTrack(bool on) {
    lbFavorits->HotTrack = on;
}
bool TfWispel::TreeHotTrack() const {
    // Kept as a dynamic property, since QTreeWidget has no such field. Until it is first set the
    // value is invalid and reads as false.
    return tvNetWork->property("HotTrack").toBool();
}
void TfWispel::SetTreeHotTrack(bool on) {
    tvNetWork->setProperty("HotTrack", on);
}
