// The user's settings: one record for the whole process, each field named
// after its key in "Wispel.ini". Values kept by the main window's controls
// (recipient index, history colours, panel sizes, ratios, hot tracking) are
// not here.
#pragma once

#include <QMutex>
#include <QString>
#include <cstdint>

// Text that workers read while the settings dialog may replace it.
class TSharedText {
public:
    TSharedText() = default;
    TSharedText(const QString& text) : text_(text) {}
    TSharedText(const TSharedText& other) : text_(other) {}
    TSharedText& operator=(const TSharedText& other) {
        set(other);
        return *this;
    }
    TSharedText& operator=(const QString& text) {
        set(text);
        return *this;
    }
    operator QString() const {
        QMutexLocker lock(&mutex_);
        return text_;
    }
    void set(const QString& text) {
        QMutexLocker lock(&mutex_);
        text_ = text;
    }

private:
    mutable QMutex mutex_;
    QString text_;
};

// Window state as read from the file, applied once at start-up.
enum class TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };

struct TSettings {
    // Protocols
    bool UsedIP = false;
    // Service
    bool ClearOldMsg = false;
    bool VisibleHistory = false;
    bool HistoryInput = false;
    bool HistoryOutput = false;
    bool MsgNewLine = false;
    bool HistoryTimeVisible = false;
    bool HistoryDateVisible = false;
    TSharedText CaptionSS;
    bool ClosedWndMsg = false;
    bool Unwrap = false;
    std::uint8_t TypeClearOldMsg = 0;
    std::uint8_t MethodNetSend = 0;
    bool MinimizeStart = false;
    bool MinimizeX = false;
    bool HostsDroppedDown = false;
    bool Sound = false;
    bool SendGroup = false;
    // StateOnDisplay
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Heigth = 0;
    TWindowState PendingWindowState = TWindowState::wsNormal;
    bool AlwOnTop = false;
    // Italic
    bool InputItalic = false;
    bool OutputItalic = false;
    // Visible
    bool VisibleMain = false;
    bool VisibleNet = false;
    // Favorites
    bool NoAlias = false;
    // ReviewOfNet
    bool StartRefresh = false;
    bool AutoRefresh = false;
    std::int32_t TimeRefresh = 0;
    bool FastRefresh = false;
    bool SaveNet = false;
    bool AutoSort = false;
    // MultiWindows
    bool MultiWinEnabled = false;
};

// Zeros and empty text until the main window loads the file.
extern TSettings Settings;

// The system is of the NT family (set while the main window is created).
extern bool IsWinNT;

inline const QString IniFileName = QStringLiteral("Wispel.ini");

// Halves go to the even neighbour: 62.5 gives 62, 187.5 gives 188.
int roundHalfEven(double value);

// The stored window state: 0 minimised, 2 maximised, anything else normal.
TWindowState windowStateFromIni(int value);
// And back: minimised 0, normal 1, maximised 2.
int windowStateToIni(TWindowState state);
// TypeClearOldMsg keeps its low 8 bits and is at most 2.
std::uint8_t clampTypeClearOldMsg(int value);
