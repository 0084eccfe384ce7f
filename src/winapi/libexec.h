// Where the program's helper processes are: the one asked for, else beside
// the executable (the build tree), else in the libexec folder of the prefix
// the executable lies in (so a package installed elsewhere finds its own),
// else in the configured one; never through PATH.
#pragma once

#include <string>

namespace os {

// The helper's path, empty when none is there; *looked says where it looked.
std::string findHelper(const std::string& name, const std::string& asked, std::string* looked);

} // namespace os
