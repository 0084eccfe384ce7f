// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/Thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using vcl::TThread;

namespace {

// Checks how vcl::TThread hands work between a worker and the GUI thread, using a thread whose
// Execute runs a function given by the test. The test body is itself on the GUI thread, so a step
// passed to Synchronize gets its turn only while the test runs the event loop through spinUntil or
// sits in WaitFor. The functions capture locals of the test by reference, so a worker has to be
// finished before those go. The main window state is shared by the whole process and is reset
// after each test.
struct Worker : TThread {
    explicit Worker(std::function<void(Worker&)> body, bool suspended = true)
        : TThread(suspended), body(std::move(body)) {}
    // Reports the end of a worker that frees itself, which the test could not ask once the object
    // is gone.
    ~Worker() override {
        if (destroyed)
            *destroyed = true;
    }
    using TThread::Synchronize;
    void Execute() override { body(*this); }

    std::function<void(Worker&)> body;
    // Not owned and null unless a test sets it; the flag must outlive the worker.
    std::atomic<bool>* destroyed = nullptr;
};

// The thread the application object lives in counts as the GUI thread.
bool onGui() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the event loop until done() or the timeout.
bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    // done() is asked once more after the loop, so a condition met during the last round of events
    // still counts as success.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class WorkerThread : public testing::Test {
protected:
    // A test that leaves the main window gone would make Synchronize refuse in the tests after it.
    void TearDown() override { vcl::ResetMainWindowGone(); }
};

TEST_F(WorkerThread, SynchronizeRunsStepsOnTheGuiThreadInOrderAndWaits) {
    std::mutex m;
    std::vector<std::string> log;
    // Called from both threads, from the step on one and after it on the other, hence the lock.
    auto add = [&](std::string s) {
        std::lock_guard lock(m);
        log.push_back(std::move(s));
    };
    Worker w([&](Worker& self) {
        for (int i = 0; i < 3; ++i) {
            // Starts at a value no step stores, so a Synchronize that returned before its step
            // would log " missing".
            int seen = -1;
            bool ok = self.Synchronize([&] {
                add(std::string("step") + char('0' + i) + (onGui() ? "@gui" : "@worker"));
                seen = i;
            });
            // The step has run when Synchronize returns.
            add(std::string("after") + char('0' + i) + (ok && seen == i ? "" : " missing"));
        }
    });
    w.Resume();
    // The event loop has to turn here, since the worker is held in Synchronize until its step is
    // served.
    ASSERT_TRUE(spinUntil([&] { return w.Finished(); }));
    // The strict alternation is the proof of waiting: no step begins before the worker has gone on
    // from the one before.
    EXPECT_EQ(log, (std::vector<std::string>{"step0@gui", "after0", "step1@gui", "after1",
                                             "step2@gui", "after2"}));

    // On the GUI thread itself the step runs at once.
    bool direct = false;
    EXPECT_TRUE(w.Synchronize([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST_F(WorkerThread, WaitForOnTheGuiThreadServesPendingSteps) {
    // A plain int is enough: the steps run on this thread, inside WaitFor.
    int steps = 0;
    Worker w([&](Worker& self) {
        for (int i = 0; i < 5; ++i)
            self.Synchronize([&] { ++steps; });
    });
    w.Resume();
    w.WaitFor(); // no event loop runs here: would hang if steps were not served
    EXPECT_EQ(steps, 5);
    EXPECT_TRUE(w.Finished());
}

TEST_F(WorkerThread, NothingRunsOnceTheMainWindowIsGone) {
    std::atomic<bool> waiting{false};
    std::atomic<int> ran{0};
    std::atomic<int> refused{0};
    // The two calls cover both ways to be refused: one is already waiting when the window goes,
    // the other comes later.
    Worker w([&](Worker& self) {
        waiting = true;
        if (!self.Synchronize([&] { ++ran; }))
            ++refused; // blocked while the window went
        if (!self.Synchronize([&] { ++ran; }))
            ++refused; // after it went
    });
    w.Resume();
    // Sleeps and does not process events, because serving the step here would let it run before
    // the window is gone.
    while (!waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // inside Synchronize now
    vcl::SetMainWindowGone();
    EXPECT_TRUE(vcl::MainWindowGone());
    // WaitFor serves pending steps in other tests; here it has to return without running the one
    // that was queued.
    w.WaitFor();
    spinUntil([] { return false; }, 50); // the wake-up events find nothing to run
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(refused, 2);
    bool direct = false;
    // The refusal holds for the GUI thread too, where a step would otherwise run at once.
    EXPECT_FALSE(w.Synchronize([&] { direct = true; }));
    EXPECT_FALSE(direct);
}

TEST_F(WorkerThread, OnTerminateOnTheGuiThreadThenFreeOnTerminate) {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> executed{false};
    std::vector<std::string> log;
    // On the heap because the worker deletes itself; there is no delete here, and w must not be
    // used once destroyed is set.
    auto* w = new Worker([&](Worker&) { executed = true; });
    // The flag and both termination settings are in place before Resume, as the worker may finish
    // at any time after it.
    w->destroyed = &destroyed;
    w->FreeOnTerminate = true;
    w->OnTerminate = [&](TThread* t) {
        // The one log entry tells three things: Execute was over, the handler ran on the GUI
        // thread, and it was given this worker.
        log.push_back(std::string(executed ? "executed" : "early") +
                      (onGui() ? "@gui" : "@worker") + (t == w ? "" : " wrong sender"));
    };
    w->Resume();
    ASSERT_TRUE(spinUntil([&] { return destroyed.load(); }));
    EXPECT_EQ(log, std::vector<std::string>{"executed@gui"});
}

TEST_F(WorkerThread, NotSuspendedStartsAfterConstructionFromTheEventLoop) {
    std::atomic<int> runs{0};
    struct Late : Worker {
        // The sum tells what happened: 1 is a single run after construction, 100 a run that came
        // too early, 2 a second run.
        explicit Late(std::atomic<int>& runs)
            : Worker([&runs, this](Worker&) { runs += ready ? 1 : 100; }, false) {
            ready = true; // set after the base constructor: Execute must see it
        }
        bool ready = false;
    } w(runs);
    // The event loop is not run during this sleep, so a start that depends on it cannot have
    // happened yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(spinUntil([&] { return w.Finished(); }));
    EXPECT_EQ(runs, 1);
    w.Resume(); // started already: nothing more
    w.WaitFor();
    EXPECT_EQ(runs, 1);
}

TEST_F(WorkerThread, ProcessEndsWhileAWorkerBlocks) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    // The helper program runs its worker scenario in a process of its own, since the end of a
    // whole process is what is tested.
    p.start(WISPEL_TEST_PEER, {"workers"});
    ASSERT_TRUE(p.waitForFinished(10000));
    // The wait above allows 10 seconds, so an end that is merely slow fails here with its time
    // shown.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The order matters: the worker is refused before main returns.
    EXPECT_EQ(p.readAllStandardOutput(), "refused after steps\nmain returns\n");
}

TEST_F(WorkerThread, TerminateEndsAPollingWorker) {
    Worker w([](Worker& self) {
        while (!self.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Worker never([](Worker&) {});
    never.WaitFor(); // never started: returns at once
    EXPECT_FALSE(never.Finished());
    w.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Still running after 20 ms, which shows that the end below comes from Terminate and not from
    // the body itself.
    EXPECT_FALSE(w.Finished());
    // This only raises the flag that the body polls; WaitFor then waits for the body to notice it.
    w.Terminate();
    EXPECT_TRUE(w.Terminated());
    w.WaitFor();
    EXPECT_TRUE(w.Finished());
}

} // namespace
