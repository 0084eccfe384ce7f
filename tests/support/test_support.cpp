// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_support.h"

#include <fstream>
#include <sstream>

namespace testsupport {

// Builds fixture paths under a directory fixed at compile time and reads files in binary mode, so
// bytes arrive unchanged.
std::string fixturePath(const std::string& name) {
    return std::string(WISPEL_FIXTURE_DIR) + "/" + name;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace testsupport
