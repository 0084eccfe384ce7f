// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings: one record for the whole process, each field named
// after its key in "Wispel.ini". Values kept by the main window's controls
// (recipient index, history colours, panel sizes, ratios, hot tracking) are
// not here.
#pragma once

#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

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

// A value that workers read while the GUI thread may write it: each read and
// write is whole, and a change shows at the reader's next read.
template <typename T> class TSharedValue {
public:
    TSharedValue(T value = T{}) : value_(value) {}
    TSharedValue(const TSharedValue& other) : value_(T(other)) {}
    TSharedValue& operator=(const TSharedValue& other) { return *this = T(other); }
    TSharedValue& operator=(T value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

// A colour value: 0x00BBGGRR, or 0x80000000 plus a system colour index.
using TColor = std::int32_t;
constexpr TColor DefaultColorHistory = 0xDEF3FE;
constexpr TColor clWindowText = TColor(0x80000008);

// Window state as read from the file, applied once at start-up.
enum class TWindowState : std::uint8_t { wsNormal, wsMinimized, wsMaximized };

// How the compose box is cleared after a send: always, only when the text
// was not edited meanwhile, or only the part that was sent.
enum class ClearType : std::uint8_t { Always = 0, Unedited = 1, SentPart = 2 };

// Every field is shared: the send, receive and browse workers read flags
// and numbers of the record while the settings dialog may write them.
struct TSettings {
    using Flag = TSharedValue<bool>;
    using Number = TSharedValue<std::int32_t>;
    // Protocols
    Flag UsedIP = false;
    // Service
    Flag ClearOldMsg = false;
    Flag VisibleHistory = false;
    Flag HistoryInput = false;
    Flag HistoryOutput = false;
    Flag MsgNewLine = false;
    Flag HistoryTimeVisible = false;
    Flag HistoryDateVisible = false;
    TSharedText CaptionSS;
    Flag ClosedWndMsg = false;
    Flag Unwrap = false;
    TSharedValue<ClearType> TypeClearOldMsg = ClearType::Always;
    TSharedValue<std::uint8_t> MethodNetSend = 0;
    Flag MinimizeStart = false;
    Flag MinimizeX = false;
    Flag HostsDroppedDown = false;
    Flag Sound = false;
    Flag SendGroup = false;
    // StateOnDisplay
    Number Left = 0;
    Number Top = 0;
    Number Width = 0;
    Number Heigth = 0;
    TSharedValue<TWindowState> PendingWindowState = TWindowState::wsNormal;
    Flag AlwOnTop = false;
    // Italic
    Flag InputItalic = false;
    Flag OutputItalic = false;
    // Visible
    Flag VisibleMain = false;
    Flag VisibleNet = false;
    // Favorites
    Flag NoAlias = false;
    // ReviewOfNet
    Flag StartRefresh = false;
    Flag AutoRefresh = false;
    Number TimeRefresh = 0;
    Flag FastRefresh = false;
    Flag SaveNet = false;
    Flag AutoSort = false;
    // MultiWindows
    Flag MultiWinEnabled = false;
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
ClearType clampTypeClearOldMsg(int value);

// The keys of "Wispel.ini", for LoadSettings and SaveSettings alike.

// Values of the file that the main window's controls hold rather than the
// record; the window reads and applies them (TfWispel::SettingValue).
enum class WindowValue : std::uint8_t {
    None,
    LastUsed,         // recipient index in cbHost (and lbFavorits at load)
    ColorHistory,     // background of the history and the favourites
    ColorTextHistory, // font colour of the history
    WidthMain,
    WidthNet,
    HeightFav,
    RelMain, // the ratios are kept in thousandths
    RelFav,
    RelMsg,
    WindowState, // PendingWindowState at load, the window's own state at save
    HotTrackFav,
    HotTrack,
};

enum class SettingType : std::uint8_t { Bool, Int, Text };

struct SettingKey {
    const char* section;
    const char* key;
    SettingType type;
    int def = 0;
    const char* textDef = nullptr;
    // The record's field (as an int), or null for a window value or text.
    int (*get)(const TSettings&) = nullptr;
    void (*set)(TSettings&, int) = nullptr;
    TSharedText TSettings::*text = nullptr;
    WindowValue window = WindowValue::None;
    // What a read value becomes (a range or a mapping); none keeps it.
    int (*clamp)(int) = nullptr;
    // The name SaveSettings writes, when it is not the key itself.
    const char* savedAs = nullptr;
    // Written only (a repeat of an earlier key), or read right after the
    // key named here instead of at its place.
    bool saveOnly = false;
    const char* readAfter = nullptr;
};

namespace settings_detail {
template <typename T> struct Plain { using type = T; };
template <typename T> struct Plain<TSharedValue<T>> { using type = T; };
template <auto Field> int get(const TSettings& s) {
    using T = typename Plain<std::remove_cvref_t<decltype(s.*Field)>>::type;
    return static_cast<int>(static_cast<T>(s.*Field));
}
template <auto Field> void set(TSettings& s, int value) {
    using T = typename Plain<std::remove_cvref_t<decltype(s.*Field)>>::type;
    s.*Field = static_cast<T>(value);
}
template <auto Field>
constexpr SettingKey key(const char* section, const char* key, SettingType type, int def,
                         int (*clamp)(int) = nullptr) {
    SettingKey k{section, key, type, def};
    k.get = &get<Field>;
    k.set = &set<Field>;
    k.clamp = clamp;
    return k;
}
constexpr SettingKey held(const char* section, const char* key, SettingType type, int def,
                          WindowValue window, int (*clamp)(int) = nullptr) {
    SettingKey k{section, key, type, def};
    k.window = window;
    k.clamp = clamp;
    return k;
}
constexpr SettingKey text(const char* section, const char* key, const char* def,
                          TSharedText TSettings::*field) {
    SettingKey k{section, key, SettingType::Text};
    k.textDef = def;
    k.text = field;
    return k;
}
constexpr SettingKey savedAs(SettingKey k, const char* name) {
    k.savedAs = name;
    return k;
}
constexpr SettingKey saveOnly(SettingKey k) {
    k.saveOnly = true;
    return k;
}
constexpr SettingKey readAfter(SettingKey k, const char* key) {
    k.readAfter = key;
    return k;
}
inline int clampTypeClear(int value) {
    return static_cast<int>(clampTypeClearOldMsg(value));
}
inline int notBelowZero(int value) {
    return value < 0 ? 0 : value;
}
inline int lowByte(int value) {
    return value & 0xFF;
}
} // namespace settings_detail

// In the order SaveSettings writes them, so a new file has its sections in
// this order.
inline const std::vector<SettingKey>& settingKeys() {
    using namespace settings_detail;
    using S = TSettings;
    constexpr auto Bool = SettingType::Bool;
    constexpr auto Int = SettingType::Int;
    static const std::vector<SettingKey> keys = {
        key<&S::UsedIP>("Protocols", "UsedIP", Bool, 0),
        // Read (and the recipient selected) right after TypeClearOldMsg,
        // before MethodNetSend. Saved as -1 when nothing is selected, which
        // loads as 0 again.
        readAfter(held("Hosts", "LastUsed", Int, 0, WindowValue::LastUsed, notBelowZero),
                  "TypeClearOldMsg"),
        key<&S::ClearOldMsg>("Service", "ClearOldMsg", Bool, 1),
        // Written with a leading blank; the INI layer ignores blanks
        // around key names, so it is the entry read as "VisibleHistory".
        savedAs(key<&S::VisibleHistory>("Service", "VisibleHistory", Bool, 1), " VisibleHistory"),
        key<&S::HistoryInput>("Service", "HistoryInput", Bool, 1),
        key<&S::HistoryOutput>("Service", "HistoryOutput", Bool, 1),
        key<&S::MsgNewLine>("Service", "MsgNewLine", Bool, 0),
        key<&S::HistoryTimeVisible>("Service", "HistoryTimeVisible", Bool, 1),
        key<&S::HistoryDateVisible>("Service", "HistoryDateVisible", Bool, 0),
        text("Service", "CaptionSS", "Служба сообщений", &S::CaptionSS),
        key<&S::ClosedWndMsg>("Service", "ClosedWndMsg", Bool, 1),
        key<&S::Unwrap>("Service", "Unwrap", Bool, 1),
        key<&S::TypeClearOldMsg>("Service", "TypeClearOldMsg", Int, 2, clampTypeClear),
        // Drives nothing: kept in its low byte and written back as read.
        key<&S::MethodNetSend>("Service", "MethodNetSend", Int, 1, lowByte),
        key<&S::MinimizeStart>("Service", "MinimizeStart", Bool, 0),
        key<&S::MinimizeX>("Service", "MinimizeX", Bool, 1),
        key<&S::HostsDroppedDown>("Service", "HostsDroppedDown", Bool, 1),
        key<&S::Sound>("Service", "Sound", Bool, 1),
        key<&S::SendGroup>("Service", "SendGroup", Bool, 0),
        held("Service", "ColorHistory", Int, DefaultColorHistory, WindowValue::ColorHistory),
        held("Service", "ColorTextHistory", Int, clWindowText, WindowValue::ColorTextHistory),
        key<&S::Left>("StateOnDisplay", "Left", Int, 50),
        key<&S::Top>("StateOnDisplay", "Top", Int, 50),
        key<&S::Width>("StateOnDisplay", "Width", Int, 500),
        key<&S::Heigth>("StateOnDisplay", "Heigth", Int, 400), // spelled so in the file
        held("StateOnDisplay", "WidthMain", Int, 270, WindowValue::WidthMain),
        held("StateOnDisplay", "WidthNet", Int, 130, WindowValue::WidthNet),
        held("StateOnDisplay", "HeightFav", Int, 130, WindowValue::HeightFav),
        held("StateOnDisplay", "RelMain_Wispel", Int, 600, WindowValue::RelMain),
        held("StateOnDisplay", "RelFav_Wispel", Int, 333, WindowValue::RelFav),
        held("StateOnDisplay", "RelMsg_Wispel", Int, 333, WindowValue::RelMsg),
        held("StateOnDisplay", "WindowState", Int, 1, WindowValue::WindowState),
        key<&S::AlwOnTop>("StateOnDisplay", "AlwOnTop", Bool, 1),
        key<&S::InputItalic>("Italic", "InputItalic", Bool, 0),
        key<&S::OutputItalic>("Italic", "OutputItalic", Bool, 1),
        key<&S::VisibleMain>("Visible", "VisibleMain", Bool, 1),
        key<&S::VisibleNet>("Visible", "VisibleNet", Bool, 1),
        key<&S::NoAlias>("Favorites", "NoAlias", Bool, 0),
        held("Favorites", "HotTrackFav", Bool, 1, WindowValue::HotTrackFav),
        held("ReviewOfNet", "HotTrack", Bool, 1, WindowValue::HotTrack),
        key<&S::StartRefresh>("ReviewOfNet", "StartRefresh", Bool, 1),
        key<&S::AutoRefresh>("ReviewOfNet", "AutoRefresh", Bool, 1),
        key<&S::TimeRefresh>("ReviewOfNet", "TimeRefresh", Int, 30),
        key<&S::FastRefresh>("ReviewOfNet", "FastRefresh", Bool, 0),
        // HotTrack once more, with the same value: the file keeps its one
        // entry, read at its first place.
        saveOnly(held("ReviewOfNet", "HotTrack", Bool, 1, WindowValue::HotTrack)),
        key<&S::SaveNet>("ReviewOfNet", "SaveNet", Bool, 1),
        // Both only shown and kept by the settings dialog.
        key<&S::AutoSort>("ReviewOfNet", "AutoSort", Bool, 1),
        key<&S::MultiWinEnabled>("MultiWindows", "MultiWinEnabled", Bool, 0),
    };
    return keys;
}
