// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's bounds and sizes, the events of the window and of the
// application, and the topmost state.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "vcl/DesktopNotifier.h"
#include "vcl/TrayIcon.h"
#include "vcl/WindowFrame.h"

#include <algorithm>

#include <QEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

using vcl::SetHeight;
using vcl::SetWidth;

namespace {

bool normalState(const QWidget* w) {
    return !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Room below which a part of the window can no longer be used.
constexpr int HistoryRoom = 48;   // three rows of the history
constexpr int TreeRoom = 48;      // three nodes of the tree
constexpr int FavoritesRoom = 36; // two favourites
constexpr int NetPanelWidth = 144;
// value within low and high; low wins when they cross.
int bounded(int value, int low, int high) {
    return std::clamp(value, low, std::max(low, high));
}

// The window as it was designed with the messaging panel.
constexpr QSize DesignedMinimum(265, 300);

} // namespace

QRect TfWispel::WindowBounds() const {
    // The manager's own word on the frame: Qt may not know it yet.
    if (!windowHandle())
        return frameGeometry();
    return geometry().marginsAdded(vcl::FrameMargins(windowHandle()));
}

void TfWispel::SetWindowBounds(const QRect& outer) {
    if (!windowHandle())
        winId(); // the platform window knows the frame it will get
    if (!frameWatched_) {
        frameWatched_ = true;
        vcl::WatchFrameMargins(windowHandle(), [this] { FitPendingBounds(); });
    }
    pendingBounds_ = outer;
    appliedMargins_ = vcl::FrameMargins(windowHandle());
    // The inside, placed within the frame: the manager keeps it where it is
    // asked for and puts its frame around it.
    setGeometry(outer.marginsRemoved(appliedMargins_));
}

void TfWispel::FitPendingBounds() {
    // A window manager may put its frame around the window only once it is
    // shown, or start after it; the stored size is the outer one, so fit the
    // window to it again.
    if (!pendingBounds_.isValid() || !windowHandle() || !normalState(this))
        return;
    if (vcl::FrameMargins(windowHandle()) != appliedMargins_)
        SetWindowBounds(pendingBounds_);
}

void TfWispel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FitPendingBounds();
        // Long enough for a manager that starts with the session after the
        // program; later frames are the user's business.
        QTimer::singleShot(10000, this, [this] { pendingBounds_ = QRect(); });
    }
}

QSize TfWispel::MinimumClientSize() const {
    // Without the messaging panel the network panel is shown alone.
    const bool net = Settings.VisibleNet || !Settings.VisibleMain;
    const QSize netPanel(NetPanelWidth, pBtn2->height() + TreeRoom + gNetView->height() +
                                            Splitter2->height() + FavoritesRoom);
    if (!Settings.VisibleMain)
        return netPanel;
    QSize main(pMain->minimumWidth(), Panel5->minimumHeight() + Splitter1->height() + HistoryRoom);
    if (net)
        main = QSize(main.width() + spNet->width() + netPanel.width(),
                     std::max(main.height(), netPanel.height()));
    return main.expandedTo(DesignedMinimum);
}

void TfWispel::ApplyMinimumSize() {
    setMinimumSize(MinimumClientSize());
}

void TfWispel::ApplyLayoutRatios() {
    if (creating_)
        return;
    QRect bounds = WindowBounds();
    // The ratios share the room out; each part keeps the room it needs.
    if (Settings.VisibleMain)
        SetHeight(Panel5,
                  bounded(roundHalfEven(bounds.height() * double(RelMsg)), Panel5->minimumHeight(),
                          height() - Splitter1->height() - HistoryRoom));
    if (Settings.VisibleNet)
        SetHeight(lbFavorits,
                  bounded(roundHalfEven(bounds.height() * double(RelFav)), FavoritesRoom,
                          height() - pBtn2->height() - TreeRoom - gNetView->height() -
                              Splitter2->height()));
    pNet->setMinimumWidth(Settings.VisibleNet && !Settings.VisibleMain ? NetPanelWidth : 0);
    if (Settings.VisibleNet && Settings.VisibleMain)
        SetWidth(pMain, bounded(roundHalfEven(bounds.width() * double(RelMain)),
                                pMain->minimumWidth(), width() - spNet->width() - NetPanelWidth));
    tvNetWork->viewport()->update();
}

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
    if (b.left() > 0)
        Settings.Left = b.left();
    if (b.top() > 0)
        Settings.Top = b.top();
}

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
    if (sgHistory->isHidden() == Settings.VisibleHistory)
        sgHistory->setVisible(Settings.VisibleHistory);
}

void TfWispel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitPendingBounds();
    WindMaxMin();
    FormResize();
}

void TfWispel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitPendingBounds();
    WindMove();
}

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
    // Seen now: the bubble of an arrival has said what it had to.
    if (event->type() == QEvent::ActivationChange && Attended()) {
        attentionAsked_ = false;
        if (notifier_)
            notifier_->Withdraw();
    }
}

void TfWispel::Splitter1Moved() {
    pMain->Aligner()->Realign();
    RelMsg = float(Panel5->height()) / float(WindowBounds().height());
}

void TfWispel::Panel4Resize() {
    btnOk->resize(Panel4->width() - 6, btnOk->height());
}

void TfWispel::LockRedraw(QWidget* window) {
    if (!window)
        window = this;
    window->setUpdatesEnabled(false);
}

void TfWispel::UnlockRedraw(QWidget* window) {
    if (!window)
        window = this;
    window->setUpdatesEnabled(true);
    // Invalidated and painted at the next turn of the event loop, not here:
    // the merge step that unlocks stays short, and a run of merges paints
    // once. Every invalidated widget gets its background filled again.
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>())
        child->update();
}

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
