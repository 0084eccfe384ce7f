// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
// Set from the signal until the GUI thread takes it up; a second signal in that time exits at
// once, with 143 for SIGTERM (128 + 15).
volatile std::sig_atomic_t pending = 0;

void onSignal(int sig) {
    if (pending)
        _exit(128 + sig);
    pending = 1;
    char byte = char(sig);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}
} // namespace

void installTerminationRequest(std::function<void()> request) {
    // Non-blocking at both ends: the handler must not wait on a full pipe, and the draining loop
    // must end when the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [request] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        // Outside this handler: the request may wait in a box, and the
        // next signal must reach the program meanwhile.
        QTimer::singleShot(0, qApp, [request] {
            // Cleared before the call, so a signal that comes while request waits in a box queues
            // another request and does not exit.
            pending = 0;
            request();
        });
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
