// SPDX-License-Identifier: GPL-3.0-or-later
// A network the GUI tests make up, for the scans of the forms they start.
#pragma once

#include "network/UNet.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>

// The network that never answers until the scan is aborted or the window
// is gone: the default of every GUI test.
TNetEnumerator QuietNetwork();

// Providers, groups and computers by name. A listing can be held back until
// the test lets it go. Installed for the walk while it exists.
class FakeNetwork {
public:
    FakeNetwork();
    ~FakeNetwork();

    // The top of the network: these providers; until set, no network.
    void setProviders(const QStringList& names);
    // Below a provider: groups; below a group: computers (given without
    // the backslashes). An unlisted name cannot be enumerated.
    void setChildren(const QString& parent, const QStringList& names);

    // A listing of parent ("" for the top) waits until released.
    void hold(const QString& parent);
    void release(const QString& parent);
    // Listings started so far of parent.
    int listed(const QString& parent) const;
    // A held listing of parent is waiting.
    bool waiting(const QString& parent) const;

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        QMap<QString, QStringList> children; // "" holds the providers
        QMap<QString, int> listed;
        QStringList held, waiting;
        bool gone = false;
        std::optional<TNetResList> list(const TNetRes* parent);
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};
