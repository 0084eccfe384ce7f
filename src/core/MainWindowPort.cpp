// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MainWindowPort.h"

#include <atomic>

namespace {
std::atomic<MainWindowPort*> current{nullptr};
std::atomic<std::uint64_t> serial{0};
} // namespace

MainWindowPort* mainWindowPort() {
    return current;
}

void setMainWindowPort(MainWindowPort* port) {
    // Clearing leaves the serial alone; a new window raises it before its pointer appears, so an
    // earlier serial no longer matches.
    if (port)
        ++serial;
    current = port;
}

std::uint64_t mainWindowPortSerial() {
    return serial;
}
