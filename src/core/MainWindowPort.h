// SPDX-License-Identifier: GPL-3.0-or-later
// What the workers may ask of the main window. Every call is made on the GUI
// thread, inside a worker's Synchronize step; the window implements it.
#pragma once

#include "core/History.h"
#include "core/RecipientLevel.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

// A node of the window's network tree as the scan refers to it: an opaque
// handle the window checks against its tree before it uses one.
using TNetNode = const void*;

class MainWindowPort {
public:
    // --- sending ---
    virtual void SetHistoryStatus(int slot, DeliveryStatus status, const QString& reason = {}) = 0;
    virtual void UpdateClearButton() = 0;
    virtual void AddHistoryRow(const QString& peer, const QString& text, HistoryDirection direction,
                               int row) = 0;
    virtual QString MemoText() const = 0;
    virtual void SetMemoText(const QString& text) = 0;
    virtual void UpdateCharCounter() = 0;
    // A recipient that was not in the host list answered: it is added, and
    // the level box shows its level.
    virtual void AddAnsweredHost(const QString& name, RecipientLevel level) = 0;
    virtual void SetSeenMark(const QString& name) = 0;

    // --- receiving ---
    virtual void PresentIncoming(const QString& from, const QString& text) = 0;
    // The window the workers' boxes stand over.
    virtual QWidget* BoxOwner() = 0;

    // --- the network scan ---
    virtual void ShowScanButton(bool down) = 0;
    virtual void ShowScanGauge(bool visible) = 0;
    virtual void ShowScanProgress(int percent) = 0;
    virtual void ShowNetworkUnavailable() = 0;
    virtual void ClearNetworkUnavailable() = 0;
    // Merges the providers' names into the roots, dropping the roots not
    // named; the nodes in the names' order.
    virtual std::vector<TNetNode> MergeProviders(const QStringList& names) = 0;
    // Expands a provider's node that has children; false when it is gone.
    virtual bool ExpandProvider(TNetNode provider) = 0;
    // Merges the group names under a provider; the nodes in the names'
    // order, nullopt when the provider's node is gone.
    virtual std::optional<std::vector<TNetNode>> MergeGroups(TNetNode provider,
                                                             const QStringList& groups) = 0;
    // The nodes of the second level, whose subtrees the scan sorts in steps.
    virtual std::vector<TNetNode> GroupNodes() = 0;
    // Sorts the subtrees of groups from at on, about budget nodes; returns
    // where the next step begins.
    virtual std::size_t SortBelowGroups(const std::vector<TNetNode>& groups, std::size_t at,
                                        int budget) = 0;
    // Empties a group's node before its computers come, freezing the
    // panel's drawing; selected: the selected node's text in upper case.
    // False, touching nothing, when the node is gone.
    virtual bool BeginGroupHosts(TNetNode group, QString& selected) = 0;
    // Adds a group's computers (selecting the one named selected); false,
    // adding nothing, when the node is gone.
    virtual bool AddGroupHosts(TNetNode group, const QStringList& names,
                               const QString& selected) = 0;
    // The panel draws again.
    virtual void EndGroupHosts() = 0;
    // The listing below a node was cut at its bound: a last node "…" says so.
    virtual void ShowListingCut(TNetNode parent) = 0;
    virtual void RefreshSeenMarks() = 0;

protected:
    ~MainWindowPort() = default;
};

// The window the workers report to, none while there is none; set and
// cleared by the window on the GUI thread.
MainWindowPort* mainWindowPort();
void setMainWindowPort(MainWindowPort* port);
// Counts the windows set: a worker serves only the one it was started for.
std::uint64_t mainWindowPortSerial();
