// SPDX-License-Identifier: GPL-3.0-or-later
// Worker threads that hand every step touching the GUI to the GUI thread.
#pragma once

#include <functional>
#include <memory>

namespace vcl {

// A worker: derive, implement Execute, start it with Resume (or create it not
// suspended). Execute polls Terminated() to end early.
//
// Delete a started worker only once it has finished (after WaitFor; never
// inside its own OnTerminate, which runs before it finishes); the destructor of a running one
// terminates and waits for it as a last guard. Workers nobody waits for are FreeOnTerminate ones or
// are simply left running: the threads are detached and the process ends without waiting for them.
class TThread {
public:
    // createSuspended false: the thread starts once the GUI thread's event
    // loop runs again (after the derived constructor has finished); Resume
    // starts it at once.
    explicit TThread(bool createSuspended);
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread; does nothing once it was started.
    void Resume();
    // Asks Execute to end; it sees Terminated() return true.
    void Terminate();
    bool Terminated() const;

    // The thread deletes itself after Execute and OnTerminate have run.
    bool FreeOnTerminate = false;
    // Runs on the GUI thread after Execute returns (not at all once the main
    // window is gone).
    std::function<void(TThread*)> OnTerminate;

    // Blocks until the thread has finished (Execute and OnTerminate). On the
    // GUI thread it runs the workers' pending Synchronize steps meanwhile.
    // Returns at once for a thread that was never started.
    void WaitFor();
    // Execute and OnTerminate have run.
    bool Finished() const;

protected:
    virtual void Execute() = 0;

    // Runs step on the GUI thread and waits for it. Returns false and runs
    // nothing once the main window is gone (or when there is no application
    // object); a call blocked while the window goes returns false at once.
    // On the GUI thread itself the step runs directly.
    bool Synchronize(const std::function<void()>& step);

private:
    struct State;
    void start();
    static void run(TThread* self, std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// Called when the main window is destroyed: from then on Synchronize runs
// nothing and returns false, also for the calls already waiting.
void SetMainWindowGone();
bool MainWindowGone();
// For tests: a new main window exists again.
void ResetMainWindowGone();

// Runs the Synchronize steps that wait for the GUI thread; called on it.
// Returns whether any step ran.
bool CheckSynchronize();

} // namespace vcl
