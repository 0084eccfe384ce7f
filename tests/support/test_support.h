// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the test binaries.
#pragma once

#include <string>

namespace testsupport {

// Path of a file under tests/fixtures.
std::string fixturePath(const std::string& name);

// Whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

} // namespace testsupport
