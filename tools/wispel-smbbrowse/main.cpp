// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-smbbrowse WORKGROUP COMPUTER OEMPAGE: the browse lists of the LAN
// for the program, through libsmbclient, so that the library and the Samba
// libraries under it never load into the program. Requests on standard
// input, answers on standard output (winapi/smb/browse_protocol.h); the end
// of the input or SIGTERM ends it, and it removes its private folder.
//
// The library is set up with a configuration of our own (private folder, old
// dialect, the name resolution of the program (its WINS servers, then
// broadcasts), the program's names and OEM code page),
// bounded waits and no caches, so a vanished group is gone on the next call.
#include "winapi/netbios/wins.h"
#include "winapi/platform.h"
#include "winapi/smb/browse_protocol.h"
#include "winapi/user_runtime_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <libsmbclient.h>

namespace {

using namespace smbbrowse;
namespace fs = std::filesystem;

void removeDir(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The folders of helpers that ended without removing theirs.
void removeLeftovers(const std::string& base) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("smbclient-", 0) != 0)
            continue;
        long pid = std::strtol(name.c_str() + 10, nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            removeDir(e.path().string());
    }
}

std::string makePrivateDir() {
    std::string base = os::userRuntimeDir();
    if (base.empty())
        base = fs::temp_directory_path().string();
    removeLeftovers(base);
    std::string pattern = base + "/smbclient-" + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// Set before the signal thread starts, never changed after.
std::string privateDir;

// SIGTERM, SIGINT and SIGHUP are taken by this thread alone, so the folder
// goes even while the main thread waits inside the library.
void endOnSignals(sigset_t signals) {
    int sig = 0;
    sigwait(&signals, &sig);
    if (!privateDir.empty())
        removeDir(privateDir);
    _exit(128 + sig);
}

void dropLog(void*, int, const char*) {}

void anonymous(SMBCCTX*, const char*, const char*, char*, int, char* user, int userLen,
               char* password, int passwordLen) {
    if (userLen > 0)
        user[0] = '\0';
    if (passwordLen > 0)
        password[0] = '\0';
}

// The library context, made on the first request; nothing when it cannot be.
SMBCCTX* makeContext(const Identity& id, const std::string& confPath) {
    SMBCCTX* ctx = smbc_new_context();
    if (!ctx)
        return nullptr;
    smbc_setLogCallback(ctx, nullptr, dropLog);
    smbc_setDebug(ctx, 0);
    smbc_setWorkgroup(ctx, id.workgroup.c_str());
    smbc_setNetbiosName(ctx, id.computerName.c_str());
    smbc_setUser(ctx, "");
    smbc_setTimeout(ctx, static_cast<int>(kTimeout.count()));
    smbc_setFunctionAuthDataWithContext(ctx, anonymous);
    smbc_setOptionUseKerberos(ctx, false);
    smbc_setOptionFallbackAfterKerberos(ctx, false);
    smbc_setOptionUseCCache(ctx, false);
    smbc_setOptionNoAutoAnonymousLogin(ctx, false);
    smbc_setOptionBrowseMaxLmbCount(ctx, kMaxMasters);
    // Starting the context reads the host's and the user's smb.conf; ours
    // goes on top of it, so it sets every key that matters.
    if (!smbc_init_context(ctx) || smbc_setConfiguration(ctx, confPath.c_str()) != 0 ||
        !smbc_setOptionProtocols(ctx, "NT1", "NT1")) {
        smbc_free_context(ctx, 1);
        return nullptr;
    }
    // The interfaces were taken from that smb.conf as well; an `interfaces`
    // line there would keep the broadcasts off the LAN. Read again from
    // ours: every broadcast interface, the same ones the program's node
    // announces on. Internal to Samba, so looked up, and optional.
    if (auto load = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "load_interfaces")))
        load();
    return ctx;
}

std::string urlEscape(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The library ends the whole process when it finds no network interface
// at all (a namespace whose loopback is down): such a host has no network.
bool anyInterfaceUp() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    bool up = false;
    for (const ifaddrs* i = all; i && !up; i = i->ifa_next)
        up = i->ifa_addr && (i->ifa_flags & IFF_UP) &&
             (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6);
    freeifaddrs(all);
    return up;
}

// The answer to one listing, whole.
std::string list(SMBCCTX* ctx, const std::string& url, unsigned type) {
    if (!ctx)
        return "NONE\n";
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
    if (!dir) {
        smbc_getFunctionPurgeCachedServers(ctx)(ctx);
        return "NONE\n";
    }
    std::string answer;
    std::size_t count = 0;
    // Read past the limit only to drain; what a hostile list adds is dropped.
    while (smbc_dirent* e = smbc_getFunctionReaddir(ctx)(ctx, dir)) {
        std::size_t nameLen = strnlen(e->name, e->namelen);
        if (e->smbc_type != type || count >= wire::kMaxRawEntries || nameLen > wire::kMaxRawName)
            continue;
        std::size_t commentLen = e->comment ? strnlen(e->comment, e->commentlen) : 0;
        answer += wire::entryLine(std::string_view(e->name, nameLen),
                                  std::string_view(e->comment ? e->comment : "",
                                                   std::min(commentLen, wire::kMaxRawComment)));
        ++count;
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    // The next pass asks the masters again instead of a kept connection.
    smbc_getFunctionPurgeCachedServers(ctx)(ctx);
    return answer + "OK\n";
}

bool writeAll(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The next request line without its end; false at the end of the input. A
// line too long ends the helper.
bool readRequest(std::string& pending, std::string& line) {
    char chunk[512];
    for (;;) {
        if (std::size_t nl = pending.find('\n'); nl != std::string::npos) {
            line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return true;
        }
        if (pending.size() > wire::kMaxRequestLine)
            return false;
        ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending.append(chunk, static_cast<std::size_t>(n));
    }
}

bool plainName(const char* s) {
    std::size_t n = std::strlen(s);
    if (n == 0 || n > wire::kMaxArgument)
        return false;
    for (const char* p = s; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    return true;
}

int serve(const Identity& id, const std::string& confPath) {
    SMBCCTX* ctx = nullptr;
    bool tried = false;
    std::string pending, line;
    while (readRequest(pending, line)) {
        std::optional<std::string> url;
        unsigned type = SMBC_WORKGROUP;
        if (line == "G") {
            url = "smb://";
        } else if (auto group =
                       line.rfind("C ", 0) == 0 ? wire::unhex(line.substr(2)) : std::nullopt;
                   group && !group->empty()) {
            url = "smb://" + urlEscape(*group);
            type = SMBC_SERVER;
        }
        if (!url) {
            std::fprintf(stderr, "wispel-smbbrowse: a request it does not know\n");
            return 2;
        }
        // Before the context: making one ends the process on such a host.
        if (!anyInterfaceUp()) {
            if (!writeAll("NONE\n"))
                break;
            continue;
        }
        if (!tried && !confPath.empty())
            ctx = makeContext(id, confPath);
        tried = true;
        if (!writeAll(list(ctx, *url, type)))
            break;
    }
    if (ctx)
        smbc_free_context(ctx, 1);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || !plainName(argv[1]) || !plainName(argv[2]) || !plainName(argv[3])) {
        std::fprintf(stderr, "usage: wispel-smbbrowse WORKGROUP COMPUTER OEMPAGE\n"
                             "(started by wispel, which sends its requests on standard input)\n");
        return 2;
    }
    Identity id{argv[1], argv[2], argv[3], {}};
    // The library asks a server only on the standard port.
    for (netbios::Endpoint s : netbios::wins::parseServers(platform::config().winsServer))
        if (s.port == netbios::wins::kServerPort)
            id.winsServer += (id.winsServer.empty() ? "" : " ") + netbios::formatIpv4(s.address);
    // A program that went away shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    privateDir = makePrivateDir();
    std::string confPath;
    if (!privateDir.empty()) {
        std::ofstream out(privateDir + "/smb.conf", std::ios::trunc);
        out << configText(privateDir, id);
        if (out.flush())
            confPath = privateDir + "/smb.conf";
    }
    if (confPath.empty())
        std::fprintf(stderr, "wispel-smbbrowse: no private folder for the library: %s\n",
                     std::strerror(errno));
    pthread_t signalThread;
    pthread_create(
        &signalThread, nullptr,
        [](void* set) -> void* {
            endOnSignals(*static_cast<sigset_t*>(set));
            return nullptr;
        },
        &ending);

    int status = serve(id, confPath);
    if (!privateDir.empty())
        removeDir(privateDir);
    return status;
}
