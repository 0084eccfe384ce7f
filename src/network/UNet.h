// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over the network neighbourhood: providers, their groups and the
// groups' computers, merged into the main window's tree.
#pragma once

#include "winapi/wintypes.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class thNetView;

// One network resource as the platform's enumeration gives it, its strings
// taken out of the platform's buffer (empty when absent).
struct TNetRes {
    DWORD Scope = 0;
    DWORD Type = 0;
    DWORD DisplayType = 0;
    DWORD Usage = 0;
    QString LocalName;
    QString RemoteName;
    QString Comment;
    QString Provider;
};
// Cut: the network had more than the list holds (MaxNetEntries reached, or
// the platform's own list was cut at its bound).
struct TNetResList : std::vector<TNetRes> {
    using std::vector<TNetRes>::vector;
    bool Cut = false;
};

// The hint of the last node "…" below a listing that was cut.
QString CutListingHint();

// Bounds on what one enumeration takes from the network: a LAN lists a few
// hundred groups or computers; more is a peer flooding the browse list. A
// listing cut there says so in the tree.
constexpr std::size_t MaxNetEntries = 4096;
// A resource name longer than this is no name a LAN uses.
constexpr qsizetype MaxNetNameLength = 255;

// All resources below parent (the top of the network when none); nullopt
// when the enumeration cannot be opened or gives nothing.
std::optional<TNetResList> EnumNetResources(const TNetRes* parent);
// The computers of a group, the same way.
std::optional<TNetResList> EnumHosts(const TNetRes& group);

// Enumerates below parent with a resource type and usage through the
// platform's WNet calls: up to 1024 entries in a 32 KiB buffer per call.
std::optional<TNetResList> WNetEnumerate(const TNetRes* parent, DWORD type, DWORD usage);

// Where the walk takes its resources from: WNetEnumerate unless replaced
// (tests and the benchmark give a network of their own). An empty function
// puts WNetEnumerate back.
using TNetEnumerator =
    std::function<std::optional<TNetResList>(const TNetRes* parent, DWORD type, DWORD usage)>;
void SetNetEnumerator(TNetEnumerator enumerator);

// A provider's name: the first non-empty of Provider, RemoteName,
// LocalName, Comment.
QString ProviderName(const TNetRes& provider);
// At least two of "microsoft", "network", "windows", "сеть" occur in the
// name with A to Z folded to lower case.
bool IsWindowsNetworkProvider(const QString& name);
// A name the tree can show and save: not empty, not beginning with a blank,
// no control characters, at most MaxNetNameLength long.
bool IsShowableNetName(const QString& name);
// A computer's name as the tree shows it: the leading two backslashes gone,
// the first Latin letter upper case and the other Latin letters lower case.
QString ComputerDisplayName(const QString& remoteName);

// The gauge while host workers run: 15 plus the share of finished groups
// of 85, halves rounded to even.
int HostScanProgress(int finished, int total);

// One pass over the network: the providers and groups found are handed to
// the worker's window, which merges them into its tree; runs on the browse
// worker.
void ScanNetwork(thNetView& worker);
