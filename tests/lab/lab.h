// SPDX-License-Identifier: GPL-3.0-or-later
// The net tests' lab: hosts as network namespaces on one bridge, real Samba
// peers in them, captures, and our own programs started inside. Everything is
// made by the scripts beside this file and removed again by the destructors.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lab {

using Ms = std::chrono::milliseconds;
using Args = std::vector<std::string>;

struct RunResult {
    int exitCode = -1; // -1 when killed by a signal or the timeout
    bool timedOut = false;
    std::string out;
    std::string err;
    bool ok() const { return exitCode == 0 && !timedOut; }
};

// Runs argv (no shell) with `input` on stdin; kills its process group at the
// timeout. env: extra "NAME=value" entries.
RunResult run(const Args& argv, Ms timeout, const Args& env = {}, const std::string& input = {});

// Empty when this process can make a lab; otherwise why not (for GTEST_SKIP).
std::string unavailableReason();

// A background process; its stdout and stderr go to a file that is read back
// line by line. Ends with the object (SIGTERM, then SIGKILL after 3 s).
class Process {
public:
    Process(const Args& argv, const std::string& logPath);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The wait status once it has ended (see running()).
    int waitStatus() const { return status_; }
    void stop();
    std::string output() const;
    std::vector<std::string> lines() const;
    // The first line from index `from` on that satisfies `match`, waiting for
    // it at most `timeout`; its index goes to *at.
    std::optional<std::string> waitLine(const std::function<bool(const std::string&)>& match,
                                        Ms timeout, std::size_t from = 0,
                                        std::size_t* at = nullptr);

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::string log_;
};

struct Host {
    std::string ns;
    std::string ip;
};

class Lab {
public:
    // Makes hosts 1..count (removing what an earlier run left behind);
    // with splitAt, hosts splitAt..count on a second subnet behind a router
    // (host indexes from 0 here, so splitAt 1 puts all but the first there).
    // Throws std::runtime_error when that fails.
    explicit Lab(int count, int splitAt = 0);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const Host& host(int index) const { return hosts_.at(index); }
    const std::string& hubNs() const { return hub_; }
    std::string broadcast() const { return net_ + ".255"; }
    const std::string& runDir() const { return runDir_; }

    // argv in the host's namespace, env as "NAME=value".
    RunResult exec(const Host& host, const Args& argv, Ms timeout, const Args& env = {},
                   const std::string& input = {}) const;
    std::unique_ptr<Process> spawn(const Host& host, const Args& argv, const Args& env,
                                   const std::string& logName) const;
    // A client smb.conf for smbclient -s / nmblookup -s in that host.
    std::string clientConf(const Host& host, const std::string& name,
                           const std::string& workgroup) const;
    // Runs fn on a thread that has entered the host's network namespace, so
    // the sockets it makes live there.
    void inHost(const Host& host, const std::function<void()>& fn) const;

    std::string script(const std::string& name) const;
    // One of the lab scripts with this lab's prefix, subnet and run folder;
    // env: more "NAME=value" for it.
    RunResult runScript(const Args& args, Ms timeout, const Args& env = {}) const;
    void down();

private:
    [[noreturn]] void giveUp(const std::string& why);
    void release();

    std::string prefix_, net_, hub_, runDir_;
    std::vector<Host> hosts_;
    bool up_ = false;
    int lock_ = -1;
};

// One message smbd took: the spool file's header fields and its text.
struct SpooledMessage {
    std::string from, ip, calling, called, text;
};

class SambaPeer {
public:
    // master: it stands for local master browser of the workgroup and wins.
    // messageCommand: smbd's message command instead of the spooler.
    // globalLines: [global] lines as a user adds them to smb.conf, instead of
    // the lab's protocols, charsets and message command. extraLines: [global]
    // lines last, over the lab's own (e.g. "wins support = yes").
    SambaPeer(const Lab& lab, const Host& host, std::string name, std::string workgroup,
              bool master = false, const std::string& messageCommand = {},
              const std::vector<std::string>& globalLines = {},
              const std::vector<std::string>& extraLines = {});
    ~SambaPeer();
    SambaPeer(const SambaPeer&) = delete;
    SambaPeer& operator=(const SambaPeer&) = delete;

    const std::string& name() const { return name_; }
    const Host& host() const { return host_; }
    // The messages spooled so far, oldest first, once there are at least
    // `count` or the timeout has passed.
    std::vector<SpooledMessage> waitMessages(std::size_t count, Ms timeout) const;
    void clearSpool() const;
    // Until it holds WORKGROUP<1d> (a master takes some 20 s after start).
    bool waitMaster(Ms timeout) const;
    std::string logPath(const std::string& daemon) const;
    // Log level of a running daemon ("smbd" or "nmbd").
    bool setDebugLevel(const std::string& daemon, int level) const;

private:
    const Lab& lab_;
    Host host_;
    std::string name_, workgroup_, spool_;
};

class Capture {
public:
    // tshark on iface in ns, ending by itself after `seconds`.
    Capture(const Lab& lab, const std::string& ns, const std::string& iface,
            const std::string& filter, int seconds = 60);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Waits for the last packets to reach the file, then ends tshark.
    void stop();
    // One row per packet matching displayFilter, one column per field.
    std::vector<std::vector<std::string>> fields(const std::string& displayFilter,
                                                 const Args& names) const;
    const std::string& file() const { return file_; }

private:
    const Lab& lab_;
    std::string file_;
    bool running_ = false;
};

// Hex of bytes, lower case, as tshark prints data fields.
std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex);

} // namespace lab
