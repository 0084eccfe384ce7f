// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: messaging panel on the left, network panel on the right,
// tray icon and the shared context menu. It owns the process-wide state.
#pragma once

#include "core/History.h"
#include "core/Hosts.h"
#include "core/MainWindowPort.h"
#include "core/Settings.h"
#include "dialogs/PropOwner.h"
#include "main_window/FormControls.h"
#include "main_window/HistoryGrid.h"
#include "main_window/Icons.h"
#include "network/UthNW.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Gauge.h"
#include "winapi/wintypes.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TOrvaneListBox;
class TReceiveNotice;
class QTimer;
class THistoryGrid;
class TGetMsg;
class TfProp;
namespace vcl {
class TDesktopNotifier;
class TRxTrayIcon;
} // namespace vcl

enum class TCloseAction { caNone, caFree };

// The two stages of stopping the workers at a close: first they are asked
// to stop, then the browse worker is waited for a little and forced.
enum class StopStage : std::uint8_t { Ask = 1, WaitAndForce = 2 };

class TfWispel : public QWidget, public MainWindowPort, public PropOwner {
    Q_OBJECT
public:
    // exeDir: where the program's files live; empty means the executable's
    // directory (or the per-user folder when that one is read-only).
    explicit TfWispel(const QString& exeDir = {});
    ~TfWispel() override;

    // --- start-up and shutdown ---
    void FormCreate();
    void InitMainWindow();
    void AppMessage(const vcl::TMsg& msg, bool& handled);
    void StartReceiver();
    void StopReceiver();
    void RequestExit();
    // A request to end from outside (SIGTERM, SIGINT): like RequestExit, but
    // nobody need be there to answer a box. Once a close has failed for a
    // save (the user was told why), or while that report is open, the
    // program ends, its saves failing or not.
    void Terminate();
    // The desktop session ends: the program ends, its saves failing or not.
    void EndSession();
    // The window closed for good (Closed was emitted).
    bool isClosed() const { return closed_; }
    void FormCloseQuery(bool& canClose);
    void FormClose(TCloseAction& action);
    void SaveState();
    void StopWorkers(StopStage stage);

    // --- settings ---
    void LoadSettings();
    void SaveSettings();
    // The values of "Wispel.ini" that the controls hold, as the file stores them.
    int SettingValue(WindowValue value) const;
    void ApplySetting(WindowValue which, int value);

    // --- frame ---
    void LockRedraw(QWidget* window) override;
    void UnlockRedraw(QWidget* window) override;
    void ApplyLayoutRatios();
    // The window's smallest inner size for the panels shown: below it a
    // panel would shrink to a sliver and its controls could not be used.
    QSize MinimumClientSize() const;
    void ApplyMinimumSize();
    void RecordGeometry();
    void RecordPosition();
    void ApplyTopmost();
    void CopyFromControl(QObject* control);
    void PasteIntoControl(QObject* control);
    void PopupMenu1Popup(QObject* control);
    // Opens PopupMenu1 for a control at a screen position.
    void PopupFor(QWidget* control, const QPoint& globalPos);

    void WindMaxMin();
    void WindMove();
    void FormResize();
    void FormPaint();
    void Splitter1Moved();
    void Panel4Resize();
    void TrayIconClick();
    void sbToolsClick();
    void sbAboutClick();
    void sbtHelpClick();
    void nSendMsgClick();
    void nDetectIPClick();
    void nAddToFavClick();
    void nCopyClick();
    void nPasteClick();
    void nSettingsClick();
    void nRestoreClick();
    void nToolsClick();
    void nExitClick();

    void AppMinimize();
    void AppRestore();
    void AppActivate();
    void AppDeactivate();

    // --- filled by the conversation, hosts, network and dialog work ---
    void ClearHistory();
    void TrimAfterBurst();
    void LoadHosts();
    void SaveHosts();
    void FillHostCombo();
    void UpdateRecipientInfo();
    void LoadNetworkTree();
    void RefreshSeenMarks() override;
    void SaveNetworkTree();
    void ApplyNetPanelVisible(bool fromSettings);
    void ApplyMainPanelVisible(bool fromSettings);
    void spNetMoved();
    void Splitter2Moved();
    void StartNetworkScan() override;
    void PickRecipient(QObject* control);
    void OpenSettings(int page, int itemIndex);
    // Level of the host that a favourites item shows; -1 when none.
    int FavoriteHostLevel(int itemIndex) const;

    // --- network panel (UWispel_network.cpp) ---
    // Installs the drawing, mouse and key handlers of the tree and the
    // favourites list.
    void InitNetworkPanel();
    // Sorts the roots and the groups by text; the scan sorts the levels below
    // in steps of their own.
    void ResortTree();
    void SearchNetwork();
    QTreeWidgetItem* FindNodeByText(const QString& text) const;
    void ShowScanProgress(int percent) override;
    void ShowNetworkUnavailable() override;
    void ClearNetworkUnavailable() override;
    // The gauge above Splitter2 while a pass runs.
    void ShowScanGauge(bool visible) override;
    void ShowScanButton(bool down) override;
    // The scan's data merged into tvNetWork (UWispel_tree.cpp).
    std::vector<TNetNode> MergeProviders(const QStringList& names) override;
    bool ExpandProvider(TNetNode provider) override;
    std::optional<std::vector<TNetNode>> MergeGroups(TNetNode provider,
                                                     const QStringList& groups) override;
    std::vector<TNetNode> GroupNodes() override;
    std::size_t SortBelowGroups(const std::vector<TNetNode>& groups, std::size_t at,
                                int budget) override;
    bool BeginGroupHosts(TNetNode group, QString& selected) override;
    bool AddGroupHosts(TNetNode group, const QStringList& names, const QString& selected) override;
    void ShowListingCut(TNetNode parent) override;
    void EndGroupHosts() override;
    // The scan of the network panel: its state and its browse worker.
    TNetScan Scan;
    void sbTreeUpdNWClick();
    void sbSearchClick();
    void sbNetClick();
    void sbMainClick();
    // Paints the no-network notice before the items are drawn.
    void tvNetWorkCustomDraw(QPainter& canvas);
    void tvNetWorkMouseDown(Qt::MouseButton button, QPoint at);
    void tvNetWorkKeyDown(int& key, Qt::KeyboardModifiers shift);
    // True when the character is consumed.
    bool tvNetWorkKeyPress(int key);
    // The text the last search looked for; the next search starts from it.
    QString SearchQuery;

    // --- favourites panel (UWispel_favorites.cpp) ---
    void InitFavoritesPanel();
    void lbFavoritsDrawItem(QPainter& canvas, int index, const QRect& rect, bool focused);
    // What an item shows: its text (the alias unless NoAlias) and its
    // picture of ilBolls (by level and seen mark); -1 for no host.
    QString FavoriteCaption(int index) const;
    int FavoritePicture(int index) const;
    void lbFavoritsMouseMove(QPoint at);
    void lbFavoritsMouseLeave();
    void lbFavoritsMouseDown(Qt::MouseButton button, QPoint at);
    void lbFavoritsDblClick();
    void lbFavoritsKeyDown(int& key, Qt::KeyboardModifiers shift);
    // True when the character is consumed.
    bool lbFavoritsKeyPress(int key);
    int HotIndex = -1;
    bool HotActive = false;

    // --- values kept by the controls ---
    TColor HistoryColor() const override;
    void SetHistoryColor(TColor color) override;
    TColor HistoryFontColor() const override;
    void SetHistoryFontColor(TColor color) override;
    bool FavoritesHotTrack() const override;
    void SetFavoritesHotTrack(bool on) override;
    bool TreeHotTrack() const override;
    void SetTreeHotTrack(bool on) override;

    // --- the rest of what the settings dialog asks (UWispel_dialogs.cpp) ---
    const THostList& FavoriteHosts() const override { return HostList; }
    void SetFavoriteHosts(const THostList& hosts) override { HostList = hosts; }
    bool NtFamily() const override { return IsWinNT; }
    QIcon LevelIcon(int picture) const override { return ilBolls.Icon(picture); }
    void SettingsApplied() override;

    // The window state as it is stored: the application's own minimising
    // (tray, close button) does not count.
    TWindowState FormWindowState() const;

    // Outer bounds, frame and caption included.
    QRect WindowBounds() const;
    void SetWindowBounds(const QRect& outer);

    // --- fields ---
    float RelMain = 0;
    float RelFav = 0;
    float RelMsg = 0;
    bool TrackGeometry = false;
    bool ExitRequested = false;
    QString ExeDir;
    int PrevHotIndex = -1;
    // The control the context menu was opened on (the tray icon included).
    QObject* PopupComponent = nullptr;

    // The level and mark pictures of the tree, the favourites and the level box.
    TImageList ilBolls;

    // What the workers' GUI steps reach of the network panel and the level box.
    QTreeWidget* NetworkTree() const { return tvNetWork; }
    QWidget* NetworkPanel() const { return pNet; }
    void SetScanButtonDown(bool down) { sbTreeUpdNW->setChecked(down); }
    void RepaintLevelBox() { cbLev->update(); }

    // --- host list (UWispel_hosts.cpp) ---
    THostList HostList;
    // Per item of lbFavorits: the host it shows, and whether that host was
    // seen in the network tree or exchanged a message.
    QList<int> ItemToHost;
    QList<bool> HostSeenMark;
    // The history asks on every paint: by the index, not a scan.
    int FindHost(const QString& text) const;
    const HostIndex& HostLookups() const { return hostIndex_; }
    void AddHost(const QString& name, const QString& address, bool shown, TColor color,
                 std::uint8_t level, const QString& alias);
    void FillFavoritesList();
    // Marks the first favourite equal to name (letter case ignored).
    void SetSeenMark(const QString& name) override;
    void AddAnsweredHost(const QString& name, RecipientLevel level) override;

    // --- history (UWispel_history.cpp) ---
    int HistoryCount() const;
    int ReserveHistoryRow();
    // Outgoing: row is the reserved slot (negative: the last one); incoming:
    // a new slot, row is ignored (-1).
    void AddHistoryRow(const QString& peer, const QString& text, HistoryDirection direction,
                       int row) override;
    // A send's slot changed (in progress, delivered, failed): the grid shows
    // it; a failed row names the reason in its tooltip.
    void SetHistoryStatus(int slot, DeliveryStatus status, const QString& reason = {}) override;
    void UpdateClearButton() override;
    void ShowLastHistoryRow();
    void btnClearClick();
    void sgHistoryMouseDown(Qt::MouseButton button, QPoint at);
    void sgHistoryKeyPress(QChar& key);
    void sgHistoryDblClick();
    // The stamp's clock and locale, and the beep; tests replace them.
    HistoryClock HistoryStampClock;
    std::function<void()> Beep;

    // --- arrivals (UWispel_receive.cpp) ---
    void PresentIncoming(const QString& from, const QString& text) override;
    QWidget* BoxOwner() override { return this; }
    void RaiseMainWindow();
    // The user is looking at the window (shown, not minimised, active).
    bool Attended() const;

    // --- what cannot be received (UWispel_notices.cpp) ---
    void WatchReceiveObstacles();
    void ShowReceiveNotices();
    QStringList ReceiveNotices() const;

    // --- composing (UWispel_compose.cpp) ---
    // Installs the key, focus and drawing handlers of the compose controls.
    void InitComposing();
    void SendCurrentMessage();
    RecipientLevel ResolveLevel(const QString& name);
    RecipientLevel LevelFromTree(const QString& name) override;
    void UpdateAliasHint(const QString& name);
    void UpdateCharCounter() override;
    bool CounterIsRed() const;
    void HandleShortcut(int& key, Qt::KeyboardModifiers shift);
    void cbHostEnter();
    void cbHostExit();
    void cbHostKeyDown(int& key, Qt::KeyboardModifiers shift);
    // True when the key is swallowed.
    bool cbHostKeyPress(int key);
    void cbHostChange();
    void cbLevEnter();
    void cbLevDrawItem();
    // The item of cbHost that the box shows (its text, letter case ignored),
    // or -1 when the text is no item.
    int RecipientItem() const;
    // The ilBolls picture of a level box item for the current recipient.
    int LevelImage(int item) const;
    // The form's Tab handling, after the focus moved.
    void CMDialogKey(int key);
    // mMsg's text with CR LF line breaks, as it is counted and sent.
    QString MemoText() const override;
    void SetMemoText(const QString& text) override;
    bool SuppressNextChar = false;
    int LastHostKey = 0;
    QString SavedHostText;

signals:
    // The window closed for good: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Event filters of the composing controls and of the tree.
    class TComposeKeys;
    class TTreeHooks;

    // --- controls (objectName = member name; tests find them by it) ---
#define WISPEL_DECLARE_CONTROL(Type, name) Type* name;
    WISPEL_FORM_CONTROLS(WISPEL_DECLARE_CONTROL)
#undef WISPEL_DECLARE_CONTROL

    void hookHistoryGrid(); // UWispel_history.cpp
    void createControls();
    void createMessagePanel();
    void createNetworkPanel();
    void createPopupMenu();
    void createTrayIcon();
    void attachPopup(QWidget* control);
    QToolButton* toolButton(QWidget* parent, const QString& name, const QString& hint,
                            icons::Glyph glyph);
    // UWispel_files.cpp
    QString DefaultExeDir();
    // Where a file is read from at start: the kept one, or while there is
    // none, the one shipped in the program's folder.
    QString startingFile(const QString& name) const;
    // A file that is there but could not be read is left alone: the user is
    // told once and no save writes it.
    void noteUnreadable(const QString& path, vcl::ReadState state);
    bool leftAlone(const QString& path) const;
    // Writes Wispel.nwk; empty when done, else the report of the failure.
    QString saveTreeFile();
    // Tells of a save that failed: in the error box, or on stderr when
    // nobody need be there to read a box.
    void reportSaveFailure(const QString& text);
    void FitPendingBounds();

    QString exeDirOverride_;
    QString shippedDir_; // the program's folder when the files are kept elsewhere
    QStringList leftAlone_;
    TGetMsg* receiveWorker_ = nullptr;
    TGetMsg* stoppedReceiver_ = nullptr; // asked to end, maybe still running
    vcl::TAligner* aligner_;
    // The form's own state was minimised by the stored window state and has
    // not been restored since.
    bool formMinimized_ = false;
    bool creating_ = true;
    bool shownOnce_ = false;
    // The bounds last asked for while the frame may still change.
    QRect pendingBounds_;
    QMargins appliedMargins_;
    bool frameWatched_ = false; // the manager's frame changes fit the window again
    bool closed_ = false;
    bool closing_ = false;        // a close request is being handled
    bool closeFailed_ = false;    // a close did not complete for a failed save
    bool unattended_ = false;     // the end was asked for from outside
    bool mustEnd_ = false;        // the next close ends the program whatever
    bool inHostChange_ = false;   // composing
    mutable HostIndex hostIndex_; // over HostList
    // Made at the first arrival nobody saw; tells of arrivals on the desktop.
    vcl::TDesktopNotifier* notifier_ = nullptr;
    TReceiveNotice* receiveNotice_ = nullptr;
    void notifyArrival(const QString& from, const QString& text, int row);
    bool attentionAsked_ = false; // since the user last looked
    void showArrival(std::int64_t cookie);
    // A row's number means that row until the history is cleared.
    std::int64_t historyClears_ = 0;
    // Runs once arrivals have paused: gives what a burst freed back.
    QTimer* trimAfterBurst_ = nullptr;
};

// The one main window while it exists.
extern TfWispel* fWispel;
