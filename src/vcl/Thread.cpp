// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vcl {
namespace {

// One step a worker waits for.
struct SyncRequest {
    const std::function<void()>* step;
    bool taken = false; // the GUI thread is running it
    bool done = false;
};

// Shared by all workers. Never destroyed, so a worker that outlives main()
// still finds it intact.
struct SyncQueue {
    std::mutex lock;
    std::condition_variable changed; // a request was served, or a thread finished
    std::deque<SyncRequest*> pending;
    bool gone = false;
    bool checkPosted = false; // a wake-up of the GUI thread is on its way
};

SyncQueue& queue() {
    static SyncQueue* q = new SyncQueue;
    return *q;
}

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Wakes the GUI thread to serve the queue; one wake-up at a time, so that
// many waiting workers never fill the event queue with them.
void postCheck() {
    {
        std::lock_guard lock(queue().lock);
        if (queue().checkPosted)
            return;
        queue().checkPosted = true;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
}

} // namespace

struct TThread::State {
    std::atomic<bool> started{false};
    std::atomic<bool> terminated{false};
    bool finished = false; // under queue().lock
};

TThread::TThread(bool createSuspended) : state_(std::make_shared<State>()) {
    if (createSuspended)
        return;
    // The derived constructor has not run yet: start from the event loop.
    QCoreApplication* app = QCoreApplication::instance();
    std::weak_ptr<State> weak = state_;
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [this, weak] {
            if (auto alive = weak.lock())
                start();
        },
        Qt::QueuedConnection);
}

TThread::~TThread() {
    if (!state_->started)
        return;
    // A running thread still uses the object: ask it to end and wait. (Its
    // derived part is destroyed already here, so owners WaitFor first.)
    Terminate();
    WaitFor();
}

void TThread::Resume() {
    start();
}

void TThread::start() {
    if (state_->started.exchange(true))
        return;
    std::thread(&TThread::run, this, state_).detach();
}

void TThread::run(TThread* self, std::shared_ptr<State> state) {
    self->Execute();
    if (self->OnTerminate)
        self->Synchronize([self] { self->OnTerminate(self); });
    bool freeSelf = self->FreeOnTerminate;
    {
        std::lock_guard lock(queue().lock);
        state->finished = true;
    }
    queue().changed.notify_all();
    if (freeSelf)
        delete self;
}

void TThread::Terminate() {
    state_->terminated = true;
}

bool TThread::Terminated() const {
    return state_->terminated;
}

bool TThread::Finished() const {
    std::lock_guard lock(queue().lock);
    return state_->finished;
}

void TThread::WaitFor() {
    std::shared_ptr<State> state = state_; // the thread may delete this object meanwhile
    if (!state->started)
        return;
    const bool gui = onGuiThread();
    for (;;) {
        if (gui)
            CheckSynchronize();
        std::unique_lock lock(queue().lock);
        if (state->finished)
            return;
        if (gui)
            queue().changed.wait_for(lock, std::chrono::milliseconds(5), [&] {
                return state->finished || (!queue().gone && !queue().pending.empty());
            });
        else
            queue().changed.wait(lock, [&] { return state->finished; });
    }
}

bool TThread::Synchronize(const std::function<void()>& step) {
    if (onGuiThread()) {
        if (MainWindowGone())
            return false;
        step();
        return true;
    }
    SyncQueue& q = queue();
    SyncRequest request{&step};
    {
        std::lock_guard lock(q.lock);
        if (q.gone || !QCoreApplication::instance())
            return false;
        q.pending.push_back(&request);
    }
    q.changed.notify_all(); // a GUI thread inside WaitFor serves it too
    postCheck();
    std::unique_lock lock(q.lock);
    q.changed.wait(lock, [&] { return request.done || (q.gone && !request.taken); });
    if (!request.done) {
        // The window went first: withdraw the request.
        std::erase(q.pending, &request);
        return false;
    }
    return true;
}

bool CheckSynchronize() {
    SyncQueue& q = queue();
    bool any = false;
    // Many workers may queue steps at once: after a few milliseconds the
    // rest waits for the next turn of the event loop, so the window keeps
    // answering in between.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    {
        std::lock_guard lock(q.lock);
        q.checkPosted = false;
    }
    for (;;) {
        if (any && std::chrono::steady_clock::now() >= until) {
            postCheck();
            return any;
        }
        SyncRequest* request;
        {
            std::lock_guard lock(q.lock);
            if (q.pending.empty() || q.gone)
                return any;
            request = q.pending.front();
            q.pending.pop_front();
            request->taken = true;
        }
        (*request->step)();
        any = true;
        {
            std::lock_guard lock(q.lock);
            request->done = true;
        }
        q.changed.notify_all();
    }
}

void SetMainWindowGone() {
    {
        std::lock_guard lock(queue().lock);
        queue().gone = true;
    }
    queue().changed.notify_all();
}

bool MainWindowGone() {
    std::lock_guard lock(queue().lock);
    return queue().gone;
}

void ResetMainWindowGone() {
    std::lock_guard lock(queue().lock);
    queue().gone = false;
}

} // namespace vcl
