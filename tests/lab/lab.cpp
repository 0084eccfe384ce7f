// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/lab.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef WISPEL_LAB_DIR
// Builds a small network of namespaces for the tests, runs programs in it and takes it down again.
// The work on the network is done by bash scripts, which Lab::runScript starts through run(), the
// function that forks a child, feeds it and collects its output up to a timeout. Lab comes first:
// it holds the prefix lock, the hosts and the run folder, and SambaPeer and Capture keep a
// reference to it and call its scripts when they end, so they must go before it. Process is for
// programs that keep running and writes their output to a log that is read back by polling. A list
// of live labs lets a signal take them down too.
#define WISPEL_LAB_DIR "tests/lab"
#endif

namespace fs = std::filesystem;

namespace lab {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings of argv, which must stay alive and unchanged until the exec.
// The null at the end is what exec needs to find the end of the list.
std::vector<char*> cArgs(const Args& argv) {
    std::vector<char*> v;
    for (const auto& a : argv)
        v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// The environment of a child: ours, with `env` ("NAME=value") replacing
// variables of the same name.
Args childEnvironment(const Args& env) {
    Args out;
    for (char** e = environ; *e; ++e)
        out.emplace_back(*e);
    for (const auto& entry : env) {
        std::size_t eq = entry.find('=');
        // An entry without '=' names no value and is dropped.
        if (eq == std::string::npos)
            continue;
        // The '=' is part of the prefix, so "PATH=" replaces PATH but leaves a variable such as
        // PATH_INFO alone. When env has a name twice, the later entry wins.
        std::string prefix = entry.substr(0, eq + 1);
        std::erase_if(out, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        out.push_back(entry);
    }
    return out;
}

// Child side of a fork: own process group (so a timeout ends the whole tree),
// default signals, then exec. Everything it needs is made before the fork:
// the child of a process with threads may not allocate.
[[noreturn]] void execChild(const std::vector<char*>& argv, const std::vector<char*>& envp) {
    setpgid(0, 0);
    // An ignored signal stays ignored across exec, and run() ignores SIGPIPE in this process;
    // without the reset the child would inherit that.
    signal(SIGPIPE, SIG_DFL);
    // Returns only if the program could not be started. The message then goes to descriptor 2,
    // which the caller has already pointed at its pipe or log.
    execvpe(argv[0], argv.data(), envp.data());
    for (const char* part : {"cannot run ", const_cast<const char*>(argv[0]), "\n"})
        if (write(2, part, std::strlen(part)) < 0)
            break;
    // 127 is what a shell gives for a command it cannot find. _exit leaves out the exit handlers
    // and buffered output copied from the parent.
    _exit(127);
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns only lines that end in a newline: "a\nb" gives just "a".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos)
            break; // a line still being written is not a line yet
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Labs still up, for the signal handler: an interrupted run leaves nothing.
std::mutex liveMutex;
std::vector<Lab*> liveLabs;

// Takes the labs down, then restores the default action and raises the signal again, so that
// whoever started the tests sees them ended by that signal.
void onSignal(int sig) {
    for (Lab* l : liveLabs)
        l->down();
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

// Runs a program to its end or to the timeout, whichever comes first. A failure to set it up is
// told in r.err. exitCode is set only for a program that exited by itself in time, not for one
// ended by a signal.
RunResult run(const Args& argv, Ms timeout, const Args& env, const std::string& input) {
    RunResult r;
    int in[2], out[2], err[2];
    // Close-on-exec keeps these descriptors out of the programs started; the copies dup2 makes as
    // 0, 1 and 2 do not carry the flag and stay open.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        r.err = "pipe failed";
        return r;
    }
    // A named variable and not a temporary, since childEnvp points into its strings.
    const Args environment = childEnvironment(env);
    const auto childArgv = cArgs(argv), childEnvp = cArgs(environment);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execChild(childArgv, childEnvp);
    }
    // The parent must give up its copies of the child's ends: while it held a write end itself,
    // the output pipes would never report their end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        r.err = "fork failed";
        return r;
    }
    // Done here as well as in the child, so the group exists whichever of the two runs first and
    // the kill below can address it.
    setpgid(pid, pid);
    // A child may end without reading its input. Writing to it then fails with an error and does
    // not end the test process.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (input.empty()) {
        // With nothing to send, the child finds the end of its input at once.
        close(in[1]);
        in[1] = -1;
    } else {
        // A blocking write could stop here on a full pipe while the child waits for its own output
        // to be read, and neither would go on.
        fcntl(in[1], F_SETFL, O_NONBLOCK);
    }
    auto deadline = Clock::now() + timeout;
    // Counts stdout and stderr only. Input that is still unsent does not keep the loop going once
    // both are closed.
    int openPipes = 2;
    while (openPipes > 0) {
        auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        // An output already closed is -1 here, and poll skips negative descriptors and leaves
        // their revents at 0.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // The input entry is passed only while there is something to send. The wait is cut to at
        // most 200 ms, less when the deadline is nearer.
        int n = poll(fds, in[1] >= 0 ? 3 : 2, static_cast<int>(std::min<long>(left, 200)));
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up alone is also a reason to read: what is left comes first, then a read of 0
            // bytes marks the end and closes this side.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --openPipes;
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // The pipe may take only a part, so written marks where the next round goes on.
            // Closing after the last byte tells the child that its input is complete; a failed
            // write gives up the rest.
            ssize_t w = write(in[1], input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<std::size_t>(w);
            if (w < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    // These are still open only when the loop was left early, or when the child closed its output
    // before taking all its input.
    for (int fd : {in[1], out[0], err[0]})
        if (fd >= 0)
            close(fd);
    // A program that closed its output has not necessarily ended: the
    // timeout holds for its end too.
    int status = 0;
    bool ended = false;
    while (!ended && !r.timedOut) {
        // Asks without blocking, every 10 ms, so that the deadline is still noticed.
        pid_t w = waitpid(pid, &status, WNOHANG);
        ended = w == pid || (w < 0 && errno != EINTR);
        if (!ended && Clock::now() >= deadline)
            r.timedOut = true;
        else if (!ended)
            std::this_thread::sleep_for(Ms(10));
    }
    if (!ended) {
        // The minus sign addresses the whole group, so helpers the program started go with it. The
        // wait after it collects the child and leaves no zombie.
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!r.timedOut && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

// An empty string means the lab can be used; otherwise it is the reason, ready to be shown when
// tests are skipped.
std::string unavailableReason() {
    if (geteuid() != 0)
        return "the net tests need root (network namespaces, ports 137-139); run them as root";
    auto r = run({"ip", "netns", "list"}, Ms(5000));
    if (!r.ok())
        return "`ip netns` is unavailable here: " + trimEnd(r.err);
    return {};
}

// --- Process ---

Process::Process(const Args& argv, const std::string& logPath) : log_(logPath) {
    // The log starts empty each time, so a second process with the same log name wipes the output
    // of the first.
    int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + logPath);
    const Args environment = childEnvironment({});
    const auto childArgv = cArgs(argv), childEnvp = cArgs(environment);
    pid_ = fork();
    if (pid_ == 0) {
        // The child gets an empty input, and both its outputs go to the one log, in the order they
        // are written.
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execChild(childArgv, childEnvp);
    }
    // The child has its own copy; this side reads the log by its path.
    close(fd);
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    setpgid(pid_, pid_);
}

Process::~Process() {
    stop();
}

// Asks for the state and collects the child if it has ended. The sign of pid_ keeps the result:
// positive until collected, negative after, so an ended child is not waited for twice.
bool Process::running() {
    if (pid_ <= 0)
        return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
        pid_ = -pid_; // reaped; keep the number for messages
        return false;
    }
    return r == 0;
}

void Process::stop() {
    // The group number is the child's pid, whether it has been collected or not.
    pid_t group = pid_ < 0 ? -pid_ : pid_;
    // kill(-1) would reach every process and kill(0) the group of the tests themselves, so neither
    // number may get through.
    if (group <= 1)
        return;
    if (!running()) {
        kill(-group, SIGKILL); // what it left behind in its group
        return;
    }
    // A request first, with 3 seconds to follow it; SIGKILL comes only for a process that is still
    // there afterwards.
    kill(-pid_, SIGTERM);
    auto deadline = Clock::now() + Ms(3000);
    while (Clock::now() < deadline) {
        if (!running())
            break;
        std::this_thread::sleep_for(Ms(20));
    }
    if (running()) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        // Marked as collected, in the same way as running() does.
        pid_ = -pid_;
    }
    // The first process is gone by now, but children of it may have ignored SIGTERM.
    kill(-group, SIGKILL);
}

std::string Process::output() const {
    return slurp(log_);
}

std::vector<std::string> Process::lines() const {
    return splitLines(output());
}

// Looks for the first matching line at index from or later and waits for it to be written. The
// index stored in at lets a caller go on behind it: after a hit at 4, from = 5 finds the next one.
// Without a match at is left as it was.
std::optional<std::string> Process::waitLine(const std::function<bool(const std::string&)>& match,
                                             Ms timeout, std::size_t from, std::size_t* at) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto all = lines();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (match(all[i])) {
                if (at)
                    *at = i;
                return all[i];
            }
        }
        // An ended process writes no more, so there is no point in waiting out the timeout.
        if (Clock::now() >= deadline || !running())
            break;
        std::this_thread::sleep_for(Ms(20));
    }
    // one last look: the process may have printed and ended meanwhile
    auto all = lines();
    for (std::size_t i = from; i < all.size(); ++i)
        if (match(all[i])) {
            if (at)
                *at = i;
            return all[i];
        }
    return std::nullopt;
}

// --- Lab ---

// Takes the lock of a lab prefix for this process' lifetime (released by the
// kernel however the process ends): -1 when another run holds it.
static int lockPrefix(const std::string& prefix) {
    int fd =
        open(("/tmp/wispel-lab-" + prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // LOCK_NB makes a held lock fail at once and not wait. The lock belongs to the open
    // descriptor, so the caller has to keep it open for as long as it needs the prefix.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The order matters: the prefix lock comes before anything that is named by the prefix, and the
// run folder before the first script, which is told its path. Once all is up, hosts_ holds count
// hosts.
Lab::Lab(int count, int splitAt) {
    // Runs at once (several build trees, a developer and a tool) each take a
    // prefix of their own: the given one, or the first free of wl, wl1 .. wl9.
    if (const char* given = getenv("WISPEL_LAB_PREFIX"); given && *given) {
        prefix_ = given;
        // A prefix asked for by name is waited for: 600 tries 200 ms apart, about two minutes.
        for (int i = 0; i < 600 && (lock_ = lockPrefix(prefix_)) < 0; ++i)
            std::this_thread::sleep_for(Ms(200));
    } else {
        // Here a taken prefix is passed over without waiting: i = 0 tries "wl", i = 1 "wl1", up to
        // "wl9".
        for (int i = 0; i < 10 && lock_ < 0; ++i) {
            prefix_ = i == 0 ? "wl" : "wl" + std::to_string(i);
            lock_ = lockPrefix(prefix_);
        }
    }
    if (lock_ < 0)
        giveUp("every lab prefix is in use by other runs (lock files "
               "/tmp/wispel-lab-<prefix>.lock)");
    // without a subnet given, the first of 10.79.0-9 this machine does not use
    Args nets;
    // A subnet given by the environment is the only candidate, so the loop below has no other to
    // fall back on.
    if (getenv("WISPEL_LAB_NET") && *getenv("WISPEL_LAB_NET"))
        nets.push_back(getenv("WISPEL_LAB_NET"));
    else
        for (int i = 0; i < 10; ++i)
            nets.push_back("10.79." + std::to_string(i));
    hub_ = prefix_ + "-hub";
    // The clearing "down" below already passes a subnet to the script, before one has been chosen.
    net_ = nets.front();
    // mkdtemp writes the name it chose into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/wispel-lab-XXXXXX";
    if (!mkdtemp(tmpl))
        giveUp("cannot make a run folder in /tmp");
    runDir_ = tmpl;
    chmod(runDir_.c_str(), 0755); // smbd's message command runs as nobody
    // The Samba peers' spooler, where the guest account can run it (the
    // build tree may not be open to it).
    {
        // A copy that fails is not an error here: runScript finds no spooler in the run folder and
        // then does not name one to the scripts.
        std::error_code ec;
        const std::string spooler = runDir_ + "/wispel-labspool";
        if (fs::copy_file(std::string(WISPEL_BINARY_DIR) + "/wispel-labspool", spooler, ec))
            chmod(spooler.c_str(), 0755);
    }
    {
        std::lock_guard<std::mutex> lock(liveMutex);
        // From here a signal finds this lab; release() takes it off the list again.
        liveLabs.push_back(this);
        signal(SIGINT, onSignal);
        signal(SIGTERM, onSignal);
    }
    // Set before the scripts run, so that a network left half made by a failed "up" is still taken
    // down by giveUp.
    up_ = true;
    // a run that was killed may have left its lab (we hold its prefix now)
    runScript({"netlab", "down"}, Ms(60000));
    RunResult r;
    for (const auto& net : nets) {
        net_ = net;
        // The script gets the split as one more than splitAt: 2 becomes "3", while 0 or less
        // becomes "0".
        r = runScript({"netlab", "up", std::to_string(count)}, Ms(60000),
                      {"WISPEL_LAB_SPLIT=" + std::to_string(splitAt > 0 ? splitAt + 1 : 0)});
        // Only a subnet in use leads to the next candidate; any other failure would come again and
        // ends the search.
        if (r.ok() || r.err.find("is used by this machine") == std::string::npos)
            break;
    }
    if (!r.ok())
        giveUp("netlab up failed: " + trimEnd(r.err));
    // The script prints a namespace and an address for each host, separated by white space.
    std::istringstream lines(r.out);
    std::string ns, ip;
    while (lines >> ns >> ip)
        hosts_.push_back({ns, ip});
    if (static_cast<int>(hosts_.size()) != count)
        giveUp("netlab up made " + std::to_string(hosts_.size()) + " hosts: " + r.out);
}

// A constructor that throws gets no destructor call, so what was taken so far has to be released
// by hand.
void Lab::giveUp(const std::string& why) {
    release();
    throw std::runtime_error(why);
}

Lab::~Lab() {
    release();
}

// Can be called more than once: each part checks or clears its own state. The network goes before
// the lock, as a run that got the prefix earlier would meet namespaces that are still being
// removed.
void Lab::release() {
    down();
    {
        std::lock_guard<std::mutex> lock(liveMutex);
        liveLabs.erase(std::remove(liveLabs.begin(), liveLabs.end(), this), liveLabs.end());
    }
    if (lock_ >= 0)
        close(lock_);
    lock_ = -1;
}

void Lab::down() {
    if (!up_)
        return;
    // Cleared first, so a second call, say from the destructor after a signal, does nothing.
    up_ = false;
    runScript({"netlab", "down"}, Ms(60000));
    std::error_code ec;
    // The folder goes last because the script is still told about it. Logs, spools and captures go
    // with it, so they have to be read before the lab ends.
    fs::remove_all(runDir_, ec);
}

std::string Lab::script(const std::string& name) const {
    return std::string(WISPEL_LAB_DIR) + "/" + name;
}

// The first argument names the script, the rest go to it: {"netlab", "up", "3"} becomes bash <lab
// folder>/netlab up 3. An empty list throws from at().
RunResult Lab::runScript(const Args& args, Ms timeout, const Args& env) const {
    Args argv = {"bash", script(args.at(0))};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    Args all = {"WISPEL_LAB_PREFIX=" + prefix_, "WISPEL_LAB_NET=" + net_,
                "WISPEL_LAB_RUNDIR=" + runDir_};
    if (access((runDir_ + "/wispel-labspool").c_str(), X_OK) == 0)
        all.push_back("SAMBAPEER_SPOOLER=" + runDir_ + "/wispel-labspool");
    // The caller's variables come last, so they win over the ones set here when the names are
    // equal.
    all.insert(all.end(), env.begin(), env.end());
    return run(argv, timeout, all);
}

// Makes "ip netns exec <ns> env NAME=value program arguments". The env command sets the variables
// for the program alone, inside the namespace.
static Args inNs(const Host& host, const Args& argv, const Args& env) {
    Args full = {"ip", "netns", "exec", host.ns, "env"};
    full.insert(full.end(), env.begin(), env.end());
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

RunResult Lab::exec(const Host& host, const Args& argv, Ms timeout, const Args& env,
                    const std::string& input) const {
    return run(inNs(host, argv, env), timeout, {}, input);
}

// The caller owns the process and should let it go before the lab, whose end removes the namespace
// and the log.
std::unique_ptr<Process> Lab::spawn(const Host& host, const Args& argv, const Args& env,
                                    const std::string& logName) const {
    return std::make_unique<Process>(inNs(host, argv, env), runDir_ + "/" + logName);
}

std::string Lab::clientConf(const Host& host, const std::string& name,
                            const std::string& workgroup) const {
    auto r = runScript({"sambapeer", "client-conf", host.ns, name, workgroup}, Ms(10000));
    if (!r.ok())
        throw std::runtime_error("client-conf failed: " + trimEnd(r.err));
    return trimEnd(r.out);
}

void Lab::inHost(const Host& host, const std::function<void()>& fn) const {
    std::string error;
    // setns changes only the thread that calls it. A thread of its own enters the host and ends
    // there, while the calling thread keeps its network; sockets that fn opens stay in the host's
    // namespace.
    std::thread t([&] {
        int fd = open(("/run/netns/" + host.ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            // An exception may not leave the thread, so the reason is carried out in a string and
            // thrown after the join.
            error = "cannot enter " + host.ns + ": " + strerror(errno);
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
        fn();
    });
    t.join();
    if (!error.empty())
        throw std::runtime_error(error);
}

// --- SambaPeer ---

SambaPeer::SambaPeer(const Lab& lab, const Host& host, std::string name, std::string workgroup,
                     bool master, const std::string& messageCommand,
                     const std::vector<std::string>& globalLines,
                     const std::vector<std::string>& extraLines)
    : lab_(lab), host_(host), name_(std::move(name)), workgroup_(std::move(workgroup)) {
    // Named by the namespace, so peers on different hosts do not share a spool.
    spool_ = lab.runDir() + "/spool-" + host.ns;
    Args start = {"sambapeer", "start", host.ns, name_, workgroup_, spool_};
    if (master)
        start.push_back("master");
    Args env;
    if (!messageCommand.empty())
        env.push_back("SAMBAPEER_MESSAGE_COMMAND=" + messageCommand);
    // The two lists are passed in different forms: {"a", "b"} becomes "a\nb" here, while the extra
    // lines below are each indented by three spaces and end in a newline.
    if (!globalLines.empty()) {
        std::string lines;
        for (const std::string& line : globalLines)
            lines += (lines.empty() ? "" : "\n") + line;
        env.push_back("SAMBAPEER_GLOBAL_LINES=" + lines);
    }
    if (!extraLines.empty()) {
        std::string lines;
        for (const std::string& line : extraLines)
            lines += "   " + line + "\n";
        env.push_back("SAMBAPEER_EXTRA_LINES=" + lines);
    }
    auto r = lab.runScript(start, Ms(40000), env);
    if (!r.ok())
        throw std::runtime_error("sambapeer start failed: " + trimEnd(r.err));
}

// Needs the lab's scripts, so the lab must still be there.
SambaPeer::~SambaPeer() {
    lab_.runScript({"sambapeer", "stop", host_.ns}, Ms(20000));
}

bool SambaPeer::waitMaster(Ms timeout) const {
    // The script takes whole seconds and the rest is cut off: 2500 ms waits 2 seconds. It gets 5
    // seconds more than the timeout to end, so it can give its own answer before it is killed.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return lab_
        .runScript({"sambapeer", "wait-master", host_.ns, std::to_string(seconds)},
                   timeout + Ms(5000))
        .ok();
}

// Returns as soon as at least count messages are there, or whatever there is at the deadline; the
// caller has to check the size. The messages come in the order of their file names.
std::vector<SpooledMessage> SambaPeer::waitMessages(std::size_t count, Ms timeout) const {
    auto deadline = Clock::now() + timeout;
    std::vector<SpooledMessage> found;
    for (;;) {
        std::vector<std::string> files;
        std::error_code ec;
        // With the error code a spool folder that does not exist yet counts as empty and does not
        // throw.
        for (const auto& e : fs::directory_iterator(spool_, ec))
            if (e.path().filename().string().rfind("msg-", 0) == 0)
                files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        // Every round reads the whole spool again, so the finds of the last one must go or they
        // would be counted twice.
        found.clear();
        for (const auto& f : files) {
            std::string all = slurp(f);
            // A file is a head of "key: value" lines, a blank line and the text. Without the blank
            // line all of it is head and the text stays empty.
            auto body = all.find("\n\n");
            SpooledMessage m;
            std::istringstream head(all.substr(0, body));
            std::string line;
            while (std::getline(head, line)) {
                // Split at the first ": ", so a value may hold another: "from: A: B" gives "A: B".
                // Lines without one and unknown keys are passed over.
                auto colon = line.find(": ");
                if (colon == std::string::npos)
                    continue;
                std::string key = line.substr(0, colon), value = line.substr(colon + 2);
                if (key == "from")
                    m.from = value;
                else if (key == "ip")
                    m.ip = value;
                else if (key == "calling")
                    m.calling = value;
                else if (key == "called")
                    m.called = value;
            }
            if (body != std::string::npos)
                m.text = all.substr(body + 2);
            found.push_back(m);
        }
        if (found.size() >= count || Clock::now() >= deadline)
            return found;
        std::this_thread::sleep_for(Ms(20));
    }
}

// waitMessages counts everything in the spool, so a test that expects new messages clears the old
// ones first.
void SambaPeer::clearSpool() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(spool_, ec))
        fs::remove(e.path(), ec);
}

std::string SambaPeer::logPath(const std::string& daemon) const {
    return lab_.runDir() + "/samba-" + host_.ns + "/log/log." + daemon;
}

bool SambaPeer::setDebugLevel(const std::string& daemon, int level) const {
    return lab_
        .runScript({"sambapeer", "debug", host_.ns, daemon, std::to_string(level)}, Ms(10000))
        .ok();
}

// --- Capture ---

Capture::Capture(const Lab& lab, const std::string& ns, const std::string& iface,
                 const std::string& filter, int seconds)
    : lab_(lab) {
    // Counts over all captures of the process, so two in one lab get different files.
    static int serial = 0;
    file_ = lab.runDir() + "/capture-" + std::to_string(++serial) + ".pcapng";
    auto r = lab.runScript({"capture", "start", ns, iface, file_, std::to_string(seconds), filter},
                           Ms(20000));
    if (!r.ok())
        throw std::runtime_error("capture start failed: " + trimEnd(r.err));
    // Set only after a good start: a constructor that throws leaves nothing for stop() to do.
    running_ = true;
}

Capture::~Capture() {
    stop();
}

// May be called early to end a capture; the call from the destructor then does nothing.
void Capture::stop() {
    if (!running_)
        return;
    running_ = false;
    lab_.runScript({"capture", "stop", file_}, Ms(20000));
}

std::vector<std::vector<std::string>> Capture::fields(const std::string& displayFilter,
                                                      const Args& names) const {
    // -n keeps tshark from looking up names. Fields come out separated by '|', and occurrence=f
    // takes only the first value of a field that a packet has several times.
    Args argv = {"tshark", "-n", "-r",          file_, "-T",
                 "fields", "-E", "separator=|", "-E",  "occurrence=f"};
    if (!displayFilter.empty()) {
        argv.push_back("-Y");
        argv.push_back(displayFilter);
    }
    for (const auto& n : names) {
        argv.push_back("-e");
        argv.push_back(n);
    }
    auto r = run(argv, Ms(30000));
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : splitLines(r.out)) {
        std::vector<std::string> row;
        std::size_t start = 0;
        // Empty fields keep their place: "a||b" gives "a", "" and "b", so a column can be found by
        // its position in names.
        for (;;) {
            auto bar = line.find('|', start);
            row.push_back(line.substr(start, bar == std::string::npos ? bar : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    // Unsigned, as a byte of 0x80 or more in a signed char would give a negative index. 0x1f
    // becomes "1f".
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Everything but hex digits is skipped, so bytes may be written with spaces or colons: "0A:ff"
// gives the bytes 10 and 255. A single digit left at the end is dropped.
std::string fromHex(const std::string& hex) {
    std::string digits, s;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += static_cast<char>(c | 32);
    // Setting bit 32 above made letters lower case and left digits as they were, so these two
    // ranges are enough.
    auto val = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        s += static_cast<char>(val(digits[i]) * 16 + val(digits[i + 1]));
    return s;
}

} // namespace lab
