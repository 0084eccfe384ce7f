// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing "Wispel.ini": the settings record and the values that
// the main window's controls hold.
#include "main_window/UWispel.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "vcl/IniFiles.h"

#include <cmath>
#include <string_view>
#include <vector>

int roundHalfEven(double value) {
    // Nearest, ties to even, whatever rounding mode the process is in.
    double floor = std::floor(value), diff = value - floor;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0))
        floor += 1.0;
    return int(floor);
}

// A number other than 0 and 2, such as 7 from a hand-edited file, opens the window normal instead
// of being refused.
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

// The reverse of windowStateFromIni: 1 has no case there and comes back through its default, so
// the two must be changed together.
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

// Looks at the low byte alone and then caps it at 2: 5 gives 2, 256 (0x100) gives 0, and -1 (low
// byte 0xFF) gives 2.
ClearType clampTypeClearOldMsg(int value) {
    auto low = std::uint8_t(value & 0xFF);
    return ClearType(low > 2 ? 2 : low);
}

// Walks the table of keys and sends each value either into the Settings record, through the key's
// text member or set function, or to a control through ApplySetting. Table order is therefore also
// the order in which the controls change.
void TfWispel::LoadSettings() {
    vcl::TIniFile ini(startingFile(IniFileName));
    noteUnreadable(ini.FileName(), ini.BeginRead()); // one read of the file for all keys
    int widthNet = 0;
    auto load = [&](const SettingKey& k) {
        const QString section = k.section, key = k.key;
        if (k.type == SettingType::Text) {
            Settings.*k.text = ini.ReadString(section, key, QString::fromUtf8(k.textDef));
            return;
        }
        // A Bool becomes 0 or 1 here so that it shares the clamp and set path with the integers.
        int value = k.type == SettingType::Bool ? int(ini.ReadBool(section, key, k.def != 0))
                                                : ini.ReadInteger(section, key, k.def);
        // Clamped before it goes anywhere, so neither the record nor a control receives the raw
        // number from the file.
        if (k.clamp)
            value = k.clamp(value);
        if (k.set)
            k.set(Settings, value);
        else
            ApplySetting(k.window, value);
        if (k.window == WindowValue::WidthNet)
            widthNet = value;
    };
    const std::vector<SettingKey>& keys = settingKeys();
    // A key with readAfter is passed over here and loaded right behind the key it names. Followers
    // are looked for one level deep: the named key must itself be loaded by this loop, since a
    // follower of a follower, or of a saveOnly key, would not be reached.
    for (const SettingKey& k : keys) {
        if (k.saveOnly || k.readAfter)
            continue;
        load(k);
        for (const SettingKey& later : keys)
            if (later.readAfter && std::string_view(later.readAfter) == k.key)
                load(later);
    }
    if (!Settings.VisibleNet) {
        // Hidden, the panel keeps the width it is shown at again.
        pNet->hide();
        // widthNet is still 0 if no WidthNet key was loaded; the minimum width then takes its
        // place.
        pNet->resize(std::max(widthNet, pNet->minimumWidth()), pNet->height());
    }
    ini.EndRead();
}

// The counterpart of LoadSettings, but it writes under ExeDir, whereas loading takes the path
// startingFile gives. No key is skipped, so the saveOnly ones are written here too.
void TfWispel::SaveSettings() {
    if (leftAlone(ExeDir + IniFileName))
        return;
    vcl::TIniFile ini(ExeDir + IniFileName);
    ini.BeginUpdate(); // one replacement of the file for all keys
    for (const SettingKey& k : settingKeys()) {
        // savedAs lets a value be written under another key than the one it is read from.
        const QString section = k.section, key = k.savedAs ? k.savedAs : k.key;
        if (k.type == SettingType::Text) {
            ini.WriteString(section, key, Settings.*k.text);
            continue;
        }
        // A key without a get function has its value in a control, which SettingValue asks at this
        // moment.
        const int value = k.get ? k.get(Settings) : SettingValue(k.window);
        if (k.type == SettingType::Bool)
            ini.WriteBool(section, key, value != 0);
        else
            ini.WriteInteger(section, key, value);
    }
    ini.EndUpdate();
}

// The mirror of ApplySetting: a new WindowValue needs a case in both, or it is saved as 0 or
// ignored on loading.
int TfWispel::SettingValue(WindowValue value) const {
    // Ratios are stored as whole thousandths. 0.35f is really 0.34999999..., so the product lies
    // just under 350; rounding gives 350 where a plain cast would give 349.
    auto ratio = [](float r) { return roundHalfEven(double(r) * 1000); };
    switch (value) {
    case WindowValue::LastUsed:
        return RecipientItem();
    case WindowValue::ColorHistory:
        return HistoryColor();
    case WindowValue::ColorTextHistory:
        return HistoryFontColor();
    case WindowValue::WidthMain:
        return pMain->width();
    case WindowValue::WidthNet:
        return pNet->width();
    case WindowValue::HeightFav:
        return lbFavorits->height();
    case WindowValue::RelMain:
        return ratio(RelMain);
    case WindowValue::RelFav:
        return ratio(RelFav);
    case WindowValue::RelMsg:
        return ratio(RelMsg);
    case WindowValue::WindowState:
        return windowStateToIni(FormWindowState());
    case WindowValue::HotTrackFav:
        return FavoritesHotTrack();
    case WindowValue::HotTrack:
        return TreeHotTrack();
    case WindowValue::None:
        break;
    }
    return 0;
}

// Takes the number as the file holds it and undoes the scaling of SettingValue, so 350 becomes the
// ratio 0.35.
void TfWispel::ApplySetting(WindowValue which, int value) {
    switch (which) {
    case WindowValue::LastUsed:
        // An index past the end clears the selection: with 5 entries, 4 is selected and 5 turns
        // into -1. Both lists must be filled before this key is applied, since in an empty list
        // each saved position counts as past the end.
        cbHost->setCurrentIndex(value < cbHost->count() ? value : -1);
        lbFavorits->setCurrentRow(value < lbFavorits->count() ? value : -1);
        UpdateRecipientInfo();
        break;
    case WindowValue::ColorHistory:
        SetHistoryColor(value);
        break;
    case WindowValue::ColorTextHistory:
        SetHistoryFontColor(value);
        break;
    case WindowValue::WidthMain:
        vcl::SetWidth(pMain, value);
        break;
    case WindowValue::WidthNet:
        vcl::SetWidth(pNet, value);
        break;
    case WindowValue::HeightFav:
        vcl::SetHeight(lbFavorits, value);
        break;
    case WindowValue::RelMain:
        RelMain = float(value) / 1000;
        break;
    case WindowValue::RelFav:
        RelFav = float(value) / 1000;
        break;
    case WindowValue::RelMsg:
        RelMsg = float(value) / 1000;
        break;
    case WindowValue::WindowState:
        // The state is only noted in the record here; the window itself is not touched while
        // settings load.
        Settings.PendingWindowState = windowStateFromIni(value);
        break;
    case WindowValue::HotTrackFav:
        SetFavoritesHotTrack(value != 0);
        break;
    case WindowValue::HotTrack:
        SetTreeHotTrack(value != 0);
        break;
    case WindowValue::None:
        break;
    }
}

// --- values kept by the controls ---

TColor TfWispel::HistoryColor() const {
    return TColor(sgHistory->Color());
}

// The favourites list takes its background from the grid, so both show one colour.
void TfWispel::SetHistoryColor(TColor color) {
    sgHistory->SetColor(std::uint32_t(color));
    QPalette pal = lbFavorits->palette();
    // Read back from the grid and not taken from the argument, so the list follows whatever the
    // grid now reports.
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
    // If the property was never set, Qt returns an invalid variant, which reads as false.
    return tvNetWork->property("HotTrack").toBool();
}
void TfWispel::SetTreeHotTrack(bool on) {
    tvNetWork->setProperty("HotTrack", on);
}
