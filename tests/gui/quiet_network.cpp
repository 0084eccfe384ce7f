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
        while (!StopAll && !vcl::MainWindowGone())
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
