// SPDX-License-Identifier: GPL-3.0-or-later
// Building the main window's controls: its panels, buttons, boxes, the
// network tree and the tray icon.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "controls/TreeColumnFit.h"
#include "core/Composing.h"
#include "main_window/HistoryGrid.h"
#include "vcl/TrayIcon.h"

#include <QEvent>

using vcl::SetAlign;
using vcl::TAlign;
using vcl::TPanel;
using vcl::TSplitter;

namespace {

// Runs a function after each resize of a widget.
class ResizeHook : public QObject {
public:
    // The watched widget becomes the hook's parent and deletes it, so a caller can drop the
    // pointer that new returns. Whatever the function captures must stay valid as long as that
    // widget can be resized.
    ResizeHook(QWidget* w, std::function<void()> f) : QObject(w), f_(std::move(f)) {
        w->installEventFilter(this);
    }
    // A filter sees the event before the widget's own handler does, but the widget already has its
    // new size by then, so the function can read it.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize)
            f_();
        // False passes the event on; true would keep the widget from handling its own resize.
        return false;
    }

private:
    std::function<void()> f_;
};

TPanel* panel(QWidget* parent, const QString& name, TAlign align) {
    auto* p = new TPanel(parent, name);
    SetAlign(p, align);
    return p;
}

} // namespace

// The size is fixed at 24 by 24, and both callers rely on it when they place buttons in steps of
// 25. Without a focus policy, a click leaves the keyboard focus where it was, for example in the
// message being typed.
QToolButton* TfWispel::toolButton(QWidget* parent, const QString& name, const QString& hint,
                                  icons::Glyph glyph) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(icons::glyphIcon(glyph));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(24, 24);
    return b;
}

// Splits the window into pMain on the left, a splitter, and pNet in the remaining space. The two
// panels must exist before the functions that fill them, and InitComposing comes last, when the
// controls of both are in place.
void TfWispel::createControls() {
    resize(500, 400);

    pMain = panel(this, "pMain", TAlign::alLeft);
    pMain->setMinimumWidth(249);
    // Of the starting width of 500, pMain takes 270 and the splitter 4, which leaves 226 for pNet,
    // above its minimum of 144.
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

// Fills pMain: the history in Panel3 above, a splitter, and Panel5 below. Panel5 holds the send
// row at its bottom, the button strip at its left, and in the rest the recipient row over the
// message editor.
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
    // The grid asks back for its pictures, so the image list stays with the form and the
    // favourites list draws from the same one.
    sgHistory->DrawImage = [this](QPainter& p, int x, int y, int index) {
        ilBolls.Draw(p, x, y, index);
    };
    // Sets callbacks on sgHistory, so it must come after the grid is created.
    hookHistoryGrid();

    Panel4 = panel(Panel5, "Panel4", TAlign::alBottom);
    Panel4->resize(Panel4->width(), 31);
    btnOk = new QPushButton("Отправить", Panel4);
    btnOk->setObjectName("btnOk");
    btnOk->setToolTip("Отправить (Ctrl + Enter)");
    btnOk->setIcon(icons::glyphIcon(icons::Glyph::Send));
    btnOk->setGeometry(3, 3, 100, 27);
    // The geometry above is just a starting place; from here on Panel4Resize runs at each change
    // of the row's size. Panel4 owns the hook.
    new ResizeHook(Panel4, [this] { Panel4Resize(); });

    Panel7 = panel(Panel5, "Panel7", TAlign::alLeft);
    Panel7->resize(26, Panel7->height());
    btnClear = toolButton(Panel7, "btnClear", "Очистить историю", icons::Glyph::Clear);
    sbTools = toolButton(Panel7, "sbTools", "Настройки", icons::Glyph::Tools);
    sbNet = toolButton(Panel7, "sbNet", "Обзор сети", icons::Glyph::Net);
    sbNet->setCheckable(true);
    sbtHelp = toolButton(Panel7, "sbtHelp", "Помощь", icons::Glyph::Help);
    sbAbout = toolButton(Panel7, "sbAbout", "О программе", icons::Glyph::About);
    // Buttons of 24 pixels with a gap of 1 land at 1, 26, 51, 76 and 101, so the last one ends at
    // 125. Panel5 starts 170 high and Panel4 takes 31 of it, which leaves 139 for the strip; a
    // sixth button would end at 150 and no longer fit.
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
    // No pictures in the items: the box and its list draw the level's
    // picture themselves, by the recipient's seen mark.
    for (int i = 0; i < 4; ++i) {
        // The text stays empty and the level's name goes into the tooltip. The item's index is
        // what levelName receives, so the items must keep the order of the levels.
        cbLev->addItem(QString());
        cbLev->setItemData(i, levelName(i), Qt::ToolTipRole);
    }
    cbLev->resize(44, cbLev->height());
    SetAlign(cbLev, TAlign::alRight);
    cbHost = new QComboBox(Panel6);
    cbHost->setObjectName("cbHost");
    cbHost->setEditable(true);
    // Pressing Enter in an editable box would otherwise add the typed text to the list of hosts.
    cbHost->setInsertPolicy(QComboBox::NoInsert);
    // Making the box editable gives it a completer that could finish a typed name as another
    // host's. It can be removed only once the line edit exists, hence after setEditable.
    cbHost->setCompleter(nullptr);
    SetAlign(cbHost, TAlign::alClient);

    mMsg = new QPlainTextEdit(Panel8);
    mMsg->setObjectName("mMsg");
    mMsg->setMinimumHeight(40);
    SetAlign(mMsg, TAlign::alClient);
}

// Fills pNet: a button row on top, the tree in the middle, and the progress gauge and favourites
// list at the bottom, with a splitter to size the list.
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
    // The same step of 25 as in the vertical strip, here giving 1, 26, 51, 76, 101 and 126.
    int x = 1;
    for (QToolButton* b : {sbMain, sbTreeUpdNW, sbSearch, sbTools2, sbtHelp2, sbAbout2}) {
        b->move(x, 1);
        x += 25;
    }
    // These three repeat buttons of the message panel and call the same handlers. They start
    // hidden but already have their places at the end of the row.
    for (QToolButton* b : {sbTools2, sbtHelp2, sbAbout2})
        b->hide();
    connect(sbTools2, &QToolButton::clicked, this, [this] { sbToolsClick(); });
    connect(sbtHelp2, &QToolButton::clicked, this, [this] { sbtHelpClick(); });
    connect(sbAbout2, &QToolButton::clicked, this, [this] { sbAboutClick(); });

    lbFavorits = new TOrvaneListBox(pNet);
    lbFavorits->setObjectName("lbFavorits");
    // The list takes the focus by a click and is left out of the Tab order; the tree below is set
    // up the same way.
    lbFavorits->setFocusPolicy(Qt::ClickFocus);
    QFont bold = lbFavorits->font();
    bold.setBold(true);
    lbFavorits->setFont(bold);
    lbFavorits->resize(lbFavorits->width(), 130);
    SetAlign(lbFavorits, TAlign::alBottom);
    Splitter2 = new TSplitter(pNet, "Splitter2", TAlign::alBottom);
    Splitter2->resize(Splitter2->width(), 4);
    connect(Splitter2, &TSplitter::Moved, this, [this] { Splitter2Moved(); });
    gNetView = new vcl::TGauge(pNet, "gNetView");
    gNetView->SetForeColor(QColor(95, 181, 243));
    gNetView->resize(gNetView->width(), 7);
    // Hidden from the start, so no empty gauge shows before there is progress to display.
    gNetView->hide();
    SetAlign(gNetView, TAlign::alBottom);

    tvNetWork = new QTreeWidget(pNet);
    tvNetWork->setObjectName("tvNetWork");
    tvNetWork->setHeaderHidden(true);
    tvNetWork->setIndentation(19);
    tvNetWork->setIconSize(QSize(16, 16));
    tvNetWork->setFocusPolicy(Qt::ClickFocus);
    // nAddToFavClick takes a node's text as the host to add, so a name edited in place would
    // change what gets added.
    tvNetWork->setEditTriggers(QAbstractItemView::NoEditTriggers);
    new TTreeColumnFit(tvNetWork); // long names whole, scrolled sideways
    SetAlign(tvNetWork, TAlign::alClient);
}
// PopupMenu1 has to exist before this runs, since the icon is given the menu here.
void TfWispel::createTrayIcon() {
    TrayIcon = new vcl::TRxTrayIcon(this);
    TrayIcon->setObjectName("TrayIcon");
    TrayIcon->Interval = 300;
    TrayIcon->SetPopupMenu(PopupMenu1);
    connect(TrayIcon, &vcl::TRxTrayIcon::Click, this, [this] { TrayIconClick(); });
    connect(TrayIcon, &vcl::TRxTrayIcon::PopupRequested, this, [this] {
        // Set before the menu is prepared: menu handlers read PopupComponent to learn where the
        // menu was opened. nAddToFavClick, for one, does nothing unless it is the tree.
        PopupComponent = TrayIcon;
        PopupMenu1Popup(TrayIcon);
    });
    connect(TrayIcon, &vcl::TRxTrayIcon::AvailabilityChanged, this, [](bool available) {
        // Never leave the window hidden behind a tray that went away; a tray
        // that appears takes a minimised window as minimising would have.
        if (available)
            vcl::Application->HideTaskbarButton();
        else
            vcl::Application->ShowTaskbarButton();
    });
    // The same two steps as for a popup request, run once now, so the menu has been prepared for
    // the tray before the first request comes.
    PopupComponent = TrayIcon;
    PopupMenu1Popup(TrayIcon);
}
