// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings dialog needs of the window it belongs to: the values kept
// by the window's controls, the host list and the steps that show applied
// settings. The window implements it; the dialog knows nothing else of it.
#pragma once

#include "core/Hosts.h"
#include "core/RecipientLevel.h"

#include <QIcon>
#include <QString>
#include <cstdint>

class QWidget;

class PropOwner {
public:
    // --- values kept by the window's controls ---
    virtual std::int32_t HistoryColor() const = 0;
    virtual void SetHistoryColor(std::int32_t color) = 0;
    virtual std::int32_t HistoryFontColor() const = 0;
    virtual void SetHistoryFontColor(std::int32_t color) = 0;
    virtual bool FavoritesHotTrack() const = 0;
    virtual void SetFavoritesHotTrack(bool on) = 0;
    virtual bool TreeHotTrack() const = 0;
    virtual void SetTreeHotTrack(bool on) = 0;

    // --- the host list ---
    virtual const THostList& FavoriteHosts() const = 0;
    virtual void SetFavoriteHosts(const THostList& hosts) = 0;
    // The level a name has in the network tree.
    virtual RecipientLevel LevelFromTree(const QString& name) = 0;

    // --- the window ---
    // The system is of the NT family.
    virtual bool NtFamily() const = 0;
    // A picture of the window's image list (the levels and their marks).
    virtual QIcon LevelIcon(int picture) const = 0;
    virtual void LockRedraw(QWidget* window) = 0;
    virtual void UnlockRedraw(QWidget* window) = 0;
    virtual void StartNetworkScan() = 0;
    // The settings were applied: the window shows them (host box, recipient,
    // level box, history, stacking).
    virtual void SettingsApplied() = 0;

protected:
    ~PropOwner() = default;
};
