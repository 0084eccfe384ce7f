// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the unit and gui test binaries off the real network: a node that a
// test starts without settings of its own binds and broadcasts on loopback,
// and name look-ups never fall back to the host's resolver (DNS). A variable
// already set by the caller is left as it is.
#pragma once

#include <cstdlib>

inline void keepTestsOnLoopback() {
// net_tests shares main_gui.cpp but runs on the lab's networks: only the
// unit and gui binaries define this.
#ifdef WISPEL_TESTS_LOOPBACK_ONLY
    setenv("WISPEL_NBT_BIND", "127.0.0.1", 0);
    setenv("WISPEL_NBT_BROADCAST", "127.0.0.1", 0);
    setenv("WISPEL_NBT_HOST_RESOLVER", "0", 0);
    // Set but empty: no WINS server of the machine's smb.conf either.
    setenv("WISPEL_WINS_SERVER", "", 0);
#endif
}
