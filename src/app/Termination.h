// Termination signals as a request to the GUI thread.
#pragma once

#include <functional>

// SIGTERM and SIGINT run request on the GUI thread (through a self-pipe);
// a second signal while the first is still being handled ends the process.
void installTerminationRequest(std::function<void()> request);
