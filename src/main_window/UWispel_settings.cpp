// Reading and writing "Wispel.ini": the settings record and the values that
// the main window's controls hold.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "vcl/IniFiles.h"

#include <cmath>

int roundHalfEven(double value) {
    // Nearest, ties to even, whatever rounding mode the process is in.
    double floor = std::floor(value), diff = value - floor;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0))
        floor += 1.0;
    return int(floor);
}

TWindowState windowStateFromIni(int value) {
    switch (value) {
    case 0:
        return TWindowState::wsMinimized;
    case 2:
        return TWindowState::wsMaximized;
    default:
        return TWindowState::wsNormal;
    }
}

int windowStateToIni(TWindowState state) {
    switch (state) {
    case TWindowState::wsMinimized:
        return 0;
    case TWindowState::wsMaximized:
        return 2;
    case TWindowState::wsNormal:
        break;
    }
    return 1;
}

std::uint8_t clampTypeClearOldMsg(int value) {
    auto low = std::uint8_t(value & 0xFF);
    return low > 2 ? 2 : low;
}

namespace {
const QString Protocols = "Protocols";
const QString Hosts = "Hosts";
const QString Service = "Service";
const QString StateOnDisplay = "StateOnDisplay";
const QString Italic = "Italic";
const QString Visible = "Visible";
const QString Favorites = "Favorites";
const QString ReviewOfNet = "ReviewOfNet";
const QString MultiWindows = "MultiWindows";
} // namespace

void TfWispel::LoadSettings() {
    vcl::TIniFile ini(startingFile(IniFileName));
    noteUnreadable(ini.FileName(), ini.BeginRead()); // one read of the file for all keys
    TSettings& s = Settings;

    s.UsedIP = ini.ReadBool(Protocols, "UsedIP", false);

    s.ClearOldMsg = ini.ReadBool(Service, "ClearOldMsg", true);
    s.VisibleHistory = ini.ReadBool(Service, "VisibleHistory", true);
    s.HistoryInput = ini.ReadBool(Service, "HistoryInput", true);
    s.HistoryOutput = ini.ReadBool(Service, "HistoryOutput", true);
    s.MsgNewLine = ini.ReadBool(Service, "MsgNewLine", false);
    s.HistoryTimeVisible = ini.ReadBool(Service, "HistoryTimeVisible", true);
    s.HistoryDateVisible = ini.ReadBool(Service, "HistoryDateVisible", false);
    s.CaptionSS = ini.ReadString(Service, "CaptionSS", "Служба сообщений");
    s.ClosedWndMsg = ini.ReadBool(Service, "ClosedWndMsg", true);
    s.Unwrap = ini.ReadBool(Service, "Unwrap", true);
    s.TypeClearOldMsg = clampTypeClearOldMsg(ini.ReadInteger(Service, "TypeClearOldMsg", 2));

    int lastUsed = std::max(0, ini.ReadInteger(Hosts, "LastUsed", 0));
    cbHost->setCurrentIndex(lastUsed < cbHost->count() ? lastUsed : -1);
    lbFavorits->setCurrentRow(lastUsed < lbFavorits->count() ? lastUsed : -1);
    UpdateRecipientInfo();

    s.MethodNetSend = std::uint8_t(ini.ReadInteger(Service, "MethodNetSend", 1) & 0xFF);
    s.MinimizeStart = ini.ReadBool(Service, "MinimizeStart", false);
    s.MinimizeX = ini.ReadBool(Service, "MinimizeX", true);
    s.HostsDroppedDown = ini.ReadBool(Service, "HostsDroppedDown", true);
    s.Sound = ini.ReadBool(Service, "Sound", true);
    s.SendGroup = ini.ReadBool(Service, "SendGroup", false);
    SetHistoryColor(ini.ReadInteger(Service, "ColorHistory", DefaultColorHistory));
    SetHistoryFontColor(ini.ReadInteger(Service, "ColorTextHistory", clWindowText));

    s.Left = ini.ReadInteger(StateOnDisplay, "Left", 50);
    s.Top = ini.ReadInteger(StateOnDisplay, "Top", 50);
    s.Width = ini.ReadInteger(StateOnDisplay, "Width", 500);
    s.Heigth = ini.ReadInteger(StateOnDisplay, "Heigth", 400);
    vcl::SetWidth(pMain, ini.ReadInteger(StateOnDisplay, "WidthMain", 270));
    const int widthNet = ini.ReadInteger(StateOnDisplay, "WidthNet", 130);
    vcl::SetWidth(pNet, widthNet);
    vcl::SetHeight(lbFavorits, ini.ReadInteger(StateOnDisplay, "HeightFav", 130));
    RelMain = float(ini.ReadInteger(StateOnDisplay, "RelMain_Wispel", 600)) / 1000;
    RelFav = float(ini.ReadInteger(StateOnDisplay, "RelFav_Wispel", 333)) / 1000;
    RelMsg = float(ini.ReadInteger(StateOnDisplay, "RelMsg_Wispel", 333)) / 1000;
    s.PendingWindowState = windowStateFromIni(ini.ReadInteger(StateOnDisplay, "WindowState", 1));
    s.AlwOnTop = ini.ReadBool(StateOnDisplay, "AlwOnTop", true);

    s.InputItalic = ini.ReadBool(Italic, "InputItalic", false);
    s.OutputItalic = ini.ReadBool(Italic, "OutputItalic", true);

    s.VisibleMain = ini.ReadBool(Visible, "VisibleMain", true);
    s.VisibleNet = ini.ReadBool(Visible, "VisibleNet", true);
    if (!s.VisibleNet) {
        // Hidden, the panel keeps the width it is shown at again.
        pNet->hide();
        pNet->resize(std::max(widthNet, pNet->minimumWidth()), pNet->height());
    }

    s.NoAlias = ini.ReadBool(Favorites, "NoAlias", false);
    SetFavoritesHotTrack(ini.ReadBool(Favorites, "HotTrackFav", true));

    SetTreeHotTrack(ini.ReadBool(ReviewOfNet, "HotTrack", true));
    s.StartRefresh = ini.ReadBool(ReviewOfNet, "StartRefresh", true);
    s.AutoRefresh = ini.ReadBool(ReviewOfNet, "AutoRefresh", true);
    s.TimeRefresh = ini.ReadInteger(ReviewOfNet, "TimeRefresh", 30);
    s.FastRefresh = ini.ReadBool(ReviewOfNet, "FastRefresh", false);
    s.SaveNet = ini.ReadBool(ReviewOfNet, "SaveNet", true);
    s.AutoSort = ini.ReadBool(ReviewOfNet, "AutoSort", true);

    s.MultiWinEnabled = ini.ReadBool(MultiWindows, "MultiWinEnabled", false);
    ini.EndRead();
}

void TfWispel::SaveSettings() {
    if (leftAlone(ExeDir + IniFileName))
        return;
    vcl::TIniFile ini(ExeDir + IniFileName);
    const TSettings& s = Settings;
    auto ratio = [](float r) { return roundHalfEven(double(r) * 1000); };
    ini.BeginUpdate(); // one replacement of the file for all keys

    ini.WriteBool(Protocols, "UsedIP", s.UsedIP);
    ini.WriteInteger(Hosts, "LastUsed", RecipientItem());

    ini.WriteBool(Service, "ClearOldMsg", s.ClearOldMsg);
    ini.WriteBool(Service, " VisibleHistory", s.VisibleHistory);
    ini.WriteBool(Service, "HistoryInput", s.HistoryInput);
    ini.WriteBool(Service, "HistoryOutput", s.HistoryOutput);
    ini.WriteBool(Service, "MsgNewLine", s.MsgNewLine);
    ini.WriteBool(Service, "HistoryTimeVisible", s.HistoryTimeVisible);
    ini.WriteBool(Service, "HistoryDateVisible", s.HistoryDateVisible);
    ini.WriteString(Service, "CaptionSS", s.CaptionSS);
    ini.WriteBool(Service, "ClosedWndMsg", s.ClosedWndMsg);
    ini.WriteBool(Service, "Unwrap", s.Unwrap);
    ini.WriteInteger(Service, "TypeClearOldMsg", s.TypeClearOldMsg);
    ini.WriteInteger(Service, "MethodNetSend", s.MethodNetSend);
    ini.WriteBool(Service, "MinimizeStart", s.MinimizeStart);
    ini.WriteBool(Service, "MinimizeX", s.MinimizeX);
    ini.WriteBool(Service, "HostsDroppedDown", s.HostsDroppedDown);
    ini.WriteBool(Service, "Sound", s.Sound);
    ini.WriteBool(Service, "SendGroup", s.SendGroup);
    ini.WriteInteger(Service, "ColorHistory", HistoryColor());
    ini.WriteInteger(Service, "ColorTextHistory", HistoryFontColor());

    ini.WriteInteger(StateOnDisplay, "Left", s.Left);
    ini.WriteInteger(StateOnDisplay, "Top", s.Top);
    ini.WriteInteger(StateOnDisplay, "Width", s.Width);
    ini.WriteInteger(StateOnDisplay, "Heigth", s.Heigth);
    ini.WriteInteger(StateOnDisplay, "WidthMain", pMain->width());
    ini.WriteInteger(StateOnDisplay, "WidthNet", pNet->width());
    ini.WriteInteger(StateOnDisplay, "HeightFav", lbFavorits->height());
    ini.WriteInteger(StateOnDisplay, "RelMain_Wispel", ratio(RelMain));
    ini.WriteInteger(StateOnDisplay, "RelFav_Wispel", ratio(RelFav));
    ini.WriteInteger(StateOnDisplay, "RelMsg_Wispel", ratio(RelMsg));
    ini.WriteInteger(StateOnDisplay, "WindowState", windowStateToIni(FormWindowState()));
    ini.WriteBool(StateOnDisplay, "AlwOnTop", s.AlwOnTop);

    ini.WriteBool(Italic, "InputItalic", s.InputItalic);
    ini.WriteBool(Italic, "OutputItalic", s.OutputItalic);

    ini.WriteBool(Visible, "VisibleMain", s.VisibleMain);
    ini.WriteBool(Visible, "VisibleNet", s.VisibleNet);

    ini.WriteBool(Favorites, "NoAlias", s.NoAlias);
    ini.WriteBool(Favorites, "HotTrackFav", FavoritesHotTrack());

    ini.WriteBool(ReviewOfNet, "HotTrack", TreeHotTrack());
    ini.WriteBool(ReviewOfNet, "StartRefresh", s.StartRefresh);
    ini.WriteBool(ReviewOfNet, "AutoRefresh", s.AutoRefresh);
    ini.WriteInteger(ReviewOfNet, "TimeRefresh", s.TimeRefresh);
    ini.WriteBool(ReviewOfNet, "FastRefresh", s.FastRefresh);
    ini.WriteBool(ReviewOfNet, "HotTrack", TreeHotTrack());
    ini.WriteBool(ReviewOfNet, "SaveNet", s.SaveNet);
    ini.WriteBool(ReviewOfNet, "AutoSort", s.AutoSort);

    ini.WriteBool(MultiWindows, "MultiWinEnabled", s.MultiWinEnabled);
    ini.EndUpdate();
}

// --- values kept by the controls ---

TColor TfWispel::HistoryColor() const {
    return TColor(sgHistory->Color());
}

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
    return tvNetWork->property("HotTrack").toBool();
}
void TfWispel::SetTreeHotTrack(bool on) {
    tvNetWork->setProperty("HotTrack", on);
}
