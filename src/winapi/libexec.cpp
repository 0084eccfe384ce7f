#include "winapi/libexec.h"

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

namespace fs = std::filesystem;

std::string ownFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace

std::string findHelper(const std::string& name, const std::string& asked, std::string* looked) {
    std::vector<std::string> candidates;
    if (!asked.empty()) {
        candidates.push_back(asked);
    } else if (std::string own = ownFolder(); !own.empty()) {
        candidates.push_back(own + "/" + name);
        candidates.push_back(own + "/" WISPEL_LIBEXEC_FROM_BIN "/" + name);
    }
    if (asked.empty())
        candidates.push_back(std::string(WISPEL_LIBEXEC_DIR "/") + name);
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec) && access(c.c_str(), X_OK) == 0)
            return fs::path(c).lexically_normal().string();
        *looked += (looked->empty() ? "" : ", ") + fs::path(c).lexically_normal().string();
    }
    return {};
}

} // namespace os
