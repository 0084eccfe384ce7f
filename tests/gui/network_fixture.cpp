// SPDX-License-Identifier: GPL-3.0-or-later
// The forms of the GUI tests start a scan as the program does. They never
// browse the real network: unless a test gives a network of its own, the
// walk finds a network that does not answer until the scan is aborted or
// the window is gone, so the trees the tests build stay as they are.
#include "gui/network_fixture.h"
#include "network/UthNW.h"
#include "vcl/Thread.h"

#include <chrono>
#include <thread>

TNetEnumerator QuietNetwork() {
    return [](const TNetRes*, DWORD, DWORD) -> std::optional<TNetResList> {
        const TScanState* scan = CurrentScan(); // the scan this call is made for
        while (!(scan && scan->StopAll) && !vcl::MainWindowGone())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::nullopt;
    };
}

namespace {

const bool quiet = [] {
    SetNetEnumerator(QuietNetwork());
    return true;
}();

} // namespace

FakeNetwork::FakeNetwork() {
    SetNetEnumerator([s = s_](const TNetRes* parent, DWORD, DWORD) { return s->list(parent); });
}

FakeNetwork::~FakeNetwork() {
    {
        std::lock_guard lock(s_->lock);
        s_->gone = true;
    }
    s_->changed.notify_all();
    SetNetEnumerator(QuietNetwork());
}

std::optional<TNetResList> FakeNetwork::State::list(const TNetRes* parent) {
    // A provider is named by its Provider field, a group by its RemoteName,
    // a computer by its RemoteName behind two backslashes.
    const QString key = !parent                       ? QString()
                        : !parent->Provider.isEmpty() ? parent->Provider
                                                      : parent->RemoteName;
    std::unique_lock lock(this->lock);
    ++listed[key];
    if (held.contains(key)) {
        waiting << key;
        changed.notify_all();
        changed.wait(lock, [&] { return gone || !held.contains(key); });
        waiting.removeOne(key);
    }
    if (!children.contains(key))
        return std::nullopt;
    TNetResList out;
    for (const QString& name : children.value(key)) {
        TNetRes r;
        if (key.isEmpty())
            r.Provider = name;
        else if (parent && !parent->Provider.isEmpty())
            r.RemoteName = name;
        else
            r.RemoteName = "\\\\" + name;
        out.push_back(r);
    }
    return out;
}

void FakeNetwork::setProviders(const QStringList& names) {
    setChildren(QString(), names);
}

void FakeNetwork::setChildren(const QString& parent, const QStringList& names) {
    std::lock_guard lock(s_->lock);
    s_->children[parent] = names;
}

void FakeNetwork::hold(const QString& parent) {
    std::lock_guard lock(s_->lock);
    s_->held << parent;
}

void FakeNetwork::release(const QString& parent) {
    {
        std::lock_guard lock(s_->lock);
        s_->held.removeAll(parent);
    }
    s_->changed.notify_all();
}

int FakeNetwork::listed(const QString& parent) const {
    std::lock_guard lock(s_->lock);
    return s_->listed.value(parent);
}

bool FakeNetwork::waiting(const QString& parent) const {
    std::lock_guard lock(s_->lock);
    return s_->waiting.contains(parent);
}
