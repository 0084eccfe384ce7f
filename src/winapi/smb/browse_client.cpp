#include "winapi/smb/browse_client.h"

#include "winapi/codepage.h"
#include "winapi/platform.h"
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
#include <mutex>
#include <net/if.h>
#include <set>
#include <type_traits>
#include <unistd.h>

#include <libsmbclient.h>

namespace smbbrowse {
namespace {

// Local master browsers asked for their list of groups; each may cost a
// connect timeout when it is gone.
constexpr int kMaxMasters = 8;

void removeDir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The folders of processes that ended without removing theirs.
void removeLeftovers(const std::string& base) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("smbclient-", 0) != 0)
            continue;
        long pid = std::strtol(name.c_str() + 10, nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            removeDir(e.path().string());
    }
}

std::string privateDir() {
    std::string base = os::userRuntimeDir();
    if (base.empty())
        base = std::filesystem::temp_directory_path().string();
    removeLeftovers(base);
    std::string pattern = base + "/smbclient-" + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// The library and the Samba libraries under it cost a third of the start-up
// and several MiB of memory to load and relocate, and most runs browse late
// or never: it is opened on the first browse.
struct Smbc {
    bool usable = false;
    decltype(&smbc_new_context) newContext = nullptr;
    decltype(&smbc_free_context) freeContext = nullptr;
    decltype(&smbc_init_context) initContext = nullptr;
    decltype(&smbc_setConfiguration) setConfiguration = nullptr;
    decltype(&smbc_setLogCallback) setLogCallback = nullptr;
    decltype(&smbc_setDebug) setDebug = nullptr;
    decltype(&smbc_setWorkgroup) setWorkgroup = nullptr;
    decltype(&smbc_setNetbiosName) setNetbiosName = nullptr;
    decltype(&smbc_setUser) setUser = nullptr;
    decltype(&smbc_setTimeout) setTimeout = nullptr;
    decltype(&smbc_setFunctionAuthDataWithContext) setAuth = nullptr;
    decltype(&smbc_setOptionUseKerberos) setUseKerberos = nullptr;
    decltype(&smbc_setOptionFallbackAfterKerberos) setFallbackAfterKerberos = nullptr;
    decltype(&smbc_setOptionUseCCache) setUseCCache = nullptr;
    decltype(&smbc_setOptionNoAutoAnonymousLogin) setNoAutoAnonymousLogin = nullptr;
    decltype(&smbc_setOptionBrowseMaxLmbCount) setBrowseMaxLmbCount = nullptr;
    decltype(&smbc_setOptionProtocols) setProtocols = nullptr;
    decltype(&smbc_getFunctionOpendir) opendir = nullptr;
    decltype(&smbc_getFunctionReaddir) readdir = nullptr;
    decltype(&smbc_getFunctionClosedir) closedir = nullptr;
    decltype(&smbc_getFunctionPurgeCachedServers) purgeCachedServers = nullptr;
    void (*loadInterfaces)() = nullptr; // internal to Samba; optional
};

const Smbc& smbc() {
    // Never unloaded: workers may still be in a call while the process ends.
    static const Smbc* loaded = [] {
        auto* s = new Smbc;
        void* lib = dlopen(WISPEL_SMBCLIENT_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "wispel: no browse lists from the Samba client library: %s\n",
                         dlerror());
            return s;
        }
        bool all = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            all = all && fn;
        };
        get(s->newContext, "smbc_new_context");
        get(s->freeContext, "smbc_free_context");
        get(s->initContext, "smbc_init_context");
        get(s->setConfiguration, "smbc_setConfiguration");
        get(s->setLogCallback, "smbc_setLogCallback");
        get(s->setDebug, "smbc_setDebug");
        get(s->setWorkgroup, "smbc_setWorkgroup");
        get(s->setNetbiosName, "smbc_setNetbiosName");
        get(s->setUser, "smbc_setUser");
        get(s->setTimeout, "smbc_setTimeout");
        get(s->setAuth, "smbc_setFunctionAuthDataWithContext");
        get(s->setUseKerberos, "smbc_setOptionUseKerberos");
        get(s->setFallbackAfterKerberos, "smbc_setOptionFallbackAfterKerberos");
        get(s->setUseCCache, "smbc_setOptionUseCCache");
        get(s->setNoAutoAnonymousLogin, "smbc_setOptionNoAutoAnonymousLogin");
        get(s->setBrowseMaxLmbCount, "smbc_setOptionBrowseMaxLmbCount");
        get(s->setProtocols, "smbc_setOptionProtocols");
        get(s->opendir, "smbc_getFunctionOpendir");
        get(s->readdir, "smbc_getFunctionReaddir");
        get(s->closedir, "smbc_getFunctionClosedir");
        get(s->purgeCachedServers, "smbc_getFunctionPurgeCachedServers");
        s->usable = all;
        // Searched in the library's own dependencies, where it lives.
        s->loadInterfaces = reinterpret_cast<void (*)()>(dlsym(lib, "load_interfaces"));
        if (!all)
            std::fprintf(stderr, "wispel: the Samba client library lacks a function we use\n");
        return s;
    }();
    return *loaded;
}

// The configuration is global to the library: written once per process,
// loaded after the library's own start-up read whatever the user has.
struct Library {
    std::mutex mutex;
    bool loaded = false;
    bool usable = false;
    std::string dir;
};
Library& library() {
    // Never destroyed: workers may still be in a call while the process ends.
    static Library* lib = new Library;
    return *lib;
}

void dropLog(void*, int, const char*) {}

void anonymous(SMBCCTX*, const char*, const char*, char*, int, char* user, int userLen,
               char* password, int passwordLen) {
    if (userLen > 0)
        user[0] = '\0';
    if (passwordLen > 0)
        password[0] = '\0';
}

bool loadConfiguration(SMBCCTX* ctx) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    if (!lib.loaded) {
        lib.loaded = true;
        lib.dir = privateDir();
        if (lib.dir.empty())
            return false;
        static std::string dirAtExit;
        dirAtExit = lib.dir;
        std::atexit([] { removeDir(dirAtExit); });
        std::ofstream out(lib.dir + "/smb.conf", std::ios::trunc);
        out << configText(lib.dir);
        lib.usable = bool(out.flush());
    }
    if (!lib.usable)
        return false;
    // Loaded again for every new context: starting a context reads the
    // host's and the user's smb.conf over everything, so a host worker's
    // thread had the default DOS code page and the names came out wrong.
    if (smbc().setConfiguration(ctx, (lib.dir + "/smb.conf").c_str()) != 0)
        return false;
    // The interfaces were taken from that smb.conf as well; an `interfaces`
    // line there would keep the broadcasts off the LAN. Read again from
    // ours: every broadcast interface, the same ones our node announces on.
    if (smbc().loadInterfaces)
        smbc().loadInterfaces();
    return true;
}

// The library keeps global state (its configuration, memory frames) that two
// threads must not use at once, even with a context each: every call into it
// holds this lock. Each call is bounded by the context's timeout.
std::mutex& libraryMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Called with the library's lock held.
SMBCCTX* makeContext() {
    const Smbc& lib = smbc();
    if (!lib.usable)
        return nullptr;
    SMBCCTX* ctx = lib.newContext();
    if (!ctx)
        return nullptr;
    lib.setLogCallback(ctx, nullptr, dropLog);
    lib.setDebug(ctx, 0);
    const platform::Config& p = platform::config();
    std::string workgroup = codepage::toUtf8(p.workgroup, codepage::Page::Ansi);
    std::string computer = codepage::toUtf8(p.computerName, codepage::Page::Ansi);
    lib.setWorkgroup(ctx, workgroup.c_str());
    lib.setNetbiosName(ctx, computer.c_str());
    lib.setUser(ctx, "");
    lib.setTimeout(ctx, static_cast<int>(kTimeout.count()));
    lib.setAuth(ctx, anonymous);
    lib.setUseKerberos(ctx, false);
    lib.setFallbackAfterKerberos(ctx, false);
    lib.setUseCCache(ctx, false);
    lib.setNoAutoAnonymousLogin(ctx, false);
    lib.setBrowseMaxLmbCount(ctx, kMaxMasters);
    // The library reads the host's and the user's configuration when it
    // starts; ours goes on top of it, so it sets every key that matters.
    if (!lib.initContext(ctx) || !loadConfiguration(ctx) ||
        !lib.setProtocols(ctx, "NT1", "NT1")) {
        lib.freeContext(ctx, 1);
        return nullptr;
    }
    return ctx;
}

// One library context per thread, freed when the thread ends.
struct ThreadContext {
    SMBCCTX* ctx = nullptr;
    bool tried = false;
    ~ThreadContext() {
        std::lock_guard setup(libraryMutex());
        if (ctx)
            smbc().freeContext(ctx, 1);
    }
};

SMBCCTX* threadContext() {
    thread_local ThreadContext holder;
    if (!holder.tried) {
        holder.tried = true;
        holder.ctx = makeContext();
    }
    return holder.ctx;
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

std::optional<std::vector<Entry>> list(const std::string& url, unsigned type) {
    if (!anyInterfaceUp())
        return std::nullopt;
    std::unique_lock lock(libraryMutex());
    SMBCCTX* ctx = threadContext();
    if (!ctx)
        return std::nullopt;
    SMBCFILE* dir = smbc().opendir(ctx)(ctx, url.c_str());
    if (!dir) {
        smbc().purgeCachedServers(ctx)(ctx);
        return std::nullopt;
    }
    std::vector<Entry> raw;
    // Read past the limit only to drain; what a hostile list adds is dropped.
    while (smbc_dirent* e = smbc().readdir(ctx)(ctx, dir)) {
        if (e->smbc_type != type || raw.size() >= kMaxEntries * 2)
            continue;
        raw.push_back({std::string(e->name, strnlen(e->name, e->namelen)),
                       e->comment ? std::string(e->comment, strnlen(e->comment, e->commentlen))
                                  : std::string()});
    }
    smbc().closedir(ctx)(ctx, dir);
    // The next pass asks the masters again instead of a kept connection.
    smbc().purgeCachedServers(ctx)(ctx);
    lock.unlock();
    return cleanList(raw);
}

bool hasControlBytes(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

std::string configText(const std::string& dir) {
    const platform::Config& p = platform::config();
    std::string text = "[global]\n";
    auto set = [&](const char* key, const std::string& value) {
        text += "\t";
        text += key;
        text += " = ";
        text += value;
        text += "\n";
    };
    // The names go through smbc_set* as well; here only so that nothing of
    // the host's configuration stands in for them.
    set("workgroup", codepage::toUtf8(p.workgroup, codepage::Page::Ansi));
    set("netbios name", codepage::toUtf8(p.computerName, codepage::Page::Ansi));
    // Browse lists travel only over the old dialect.
    set("client min protocol", "NT1");
    set("client max protocol", "NT1");
    set("name resolve order", "bcast host");
    // Empty: all interfaces that can broadcast (see loadConfiguration).
    set("interfaces", "");
    set("bind interfaces only", "no");
    set("wins server", "");
    set("netbios scope", "");
    set("smb ports", "445 139");
    set("client signing", "default");
    set("client ipc signing", "default");
    set("client use spnego", "yes");
    set("client ntlmv2 auth", "yes");
    set("client lanman auth", "no");
    set("dos charset", codepage::name(codepage::Page::Oem));
    set("unix charset", "UTF-8");
    // A group or computer that went away must not be answered from a cache.
    set("name cache timeout", "0");
    set("disable netbios", "no");
    set("load printers", "no");
    set("log level", "0");
    for (const char* d : {"lock directory", "state directory", "cache directory", "private dir",
                          "ncalrpc dir", "pid directory", "binddns dir"})
        set(d, dir);
    return text;
}

std::vector<Entry> cleanList(const std::vector<Entry>& utf8Entries) {
    std::vector<Entry> out;
    std::set<std::string> seen;
    for (const Entry& e : utf8Entries) {
        if (out.size() >= kMaxEntries)
            break;
        if (e.name.empty() || hasControlBytes(e.name))
            continue;
        std::string oem = codepage::fromUtf8(e.name, codepage::Page::Oem);
        if (oem.size() > kMaxNameBytes)
            continue;
        if (!seen.insert(codepage::upper(oem, codepage::Page::Oem)).second)
            continue;
        std::string comment = e.comment.substr(0, kMaxCommentBytes * 4);
        for (char& c : comment)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        comment = codepage::fromUtf8(comment, codepage::Page::Ansi);
        if (comment.size() > kMaxCommentBytes)
            comment.resize(kMaxCommentBytes);
        out.push_back({codepage::fromUtf8(e.name, codepage::Page::Ansi), comment});
    }
    return out;
}

std::optional<std::vector<Entry>> listGroups() {
    return list("smb://", SMBC_WORKGROUP);
}

std::optional<std::vector<Entry>> listComputers(const std::string& group) {
    if (group.empty())
        return std::nullopt;
    return list("smb://" + urlEscape(codepage::toUtf8(group, codepage::Page::Ansi)), SMBC_SERVER);
}

} // namespace smbbrowse
