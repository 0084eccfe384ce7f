// The directory of the user's per-session objects (named mutexes, message
// sockets): $XDG_RUNTIME_DIR/wispel, else /tmp/wispel-<uid>.
#pragma once

#include <string>

namespace os {

// Created on first use with mode 0700; refused (empty result) when it is not
// a real directory of this user that only this user can enter.
std::string userRuntimeDir();

} // namespace os
