// Keeps the unit and gui test binaries off the real network: a node that a
// test starts without settings of its own binds and broadcasts on loopback,
// and name look-ups never fall back to the host's resolver (DNS). A variable
// already set by the caller is left as it is.
#pragma once

#include <cstdlib>

inline void keepTestsOnLoopback() {
    setenv("WISPEL_NBT_BIND", "127.0.0.1", 0);
    setenv("WISPEL_NBT_BROADCAST", "127.0.0.1", 0);
    setenv("WISPEL_NBT_HOST_RESOLVER", "0", 0);
}
