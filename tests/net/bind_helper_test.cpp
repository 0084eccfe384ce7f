// SPDX-License-Identifier: GPL-3.0-or-later
// The bind helper for an ordinary user, in a lab host: with the capability
// on a copy of the helper, our node run as nobody holds UDP 137, UDP 138 and
// TCP 139 itself (no capability of its own) and receives over them; without
// it the node says how to grant it. The helper, even with the right,
// refuses other ports and the addresses of other computers.
#include "net/net_world.h"
#include "support/helper_process.h"
#include "support/test_support.h"
#include "winapi/netbios/address.h"
#include "winapi/node/bind_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const lab::Args kAsNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};

// Copies of the node and the helper in a folder nobody may enter; the
// capability goes on the helper's copy only.
class Bench {
public:
    Bench() {
        std::string templ = (fs::temp_directory_path() / "wispel-bind.XXXXXX").string();
        if (!mkdtemp(templ.data()))
            return;
        dir_ = templ;
        fs::permissions(dir_, fs::perms(0755));
        for (const char* name : {"wispel-labpeer", "wispel-nbtbind"})
            fs::copy_file(net::program(name), dir_ + "/" + name);
        for (const char* sub : {"/home", "/run"}) {
            fs::create_directory(dir_ + sub);
            lab::run({"chown", "nobody:nogroup", dir_ + sub}, 5s);
        }
        fs::permissions(dir_ + "/run", fs::perms(0700));
    }
    ~Bench() {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    const std::string& dir() const { return dir_; }
    std::string helper() const { return dir_ + "/wispel-nbtbind"; }
    std::string node() const { return dir_ + "/wispel-labpeer"; }

    // Empty when the capability is on the helper now; else why it cannot be.
    std::string grant() const {
        struct statvfs fsInfo {};
        if (statvfs(dir_.c_str(), &fsInfo) == 0 && (fsInfo.f_flag & ST_NOSUID))
            return dir_ + " is on a file system mounted nosuid, which ignores file capabilities";
        auto set = lab::run({"setcap", "cap_net_bind_service=+ep", helper()}, 10s);
        auto got = lab::run({"getcap", helper()}, 10s);
        if (!set.ok() || got.out.find("cap_net_bind_service=ep") == std::string::npos)
            return "the file system of " + dir_ + " keeps no capabilities: " + set.err + got.out;
        return {};
    }

private:
    std::string dir_;
};

// Our node in the host as nobody, once it is ready.
std::unique_ptr<net::Peer> startAsNobody(const Bench& bench, const lab::Host& host,
                                         const std::string& name, const std::string& log) {
    auto peer = std::make_unique<net::Peer>();
    lab::Args argv = kAsNobody;
    argv.push_back(bench.node());
    peer->process = net::world()->lab.spawn(
        host, argv,
        {"WISPEL_COMPUTERNAME=" + name, std::string("WISPEL_WORKGROUP=") + net::kGroup,
         "QT_QPA_PLATFORM=offscreen", "HOME=" + bench.dir() + "/home",
         "XDG_RUNTIME_DIR=" + bench.dir() + "/run"},
        log);
    std::size_t at = 0;
    if (!peer->process->waitLine([](const std::string& l) { return l.rfind("ready\t", 0) == 0; },
                                 20s, 0, &at)) {
        ADD_FAILURE() << "the node did not get ready:\n" << peer->process->output();
        return nullptr;
    }
    peer->seen = at + 1;
    return peer;
}

// The process that holds a listening port in the host, from ss; 0 when none.
pid_t holder(const lab::Host& host, const std::string& proto, int port) {
    auto r = net::world()->lab.exec(host, {"ss", "-H", "-ln", proto == "TCP" ? "-tp" : "-up"}, 10s);
    const std::regex line(":" + std::to_string(port) + R"re( .*users:\(\("[^"]+",pid=([0-9]+))re");
    std::smatch m;
    return std::regex_search(r.out, m, line) ? std::stoi(m[1].str()) : 0;
}

std::string statusField(pid_t pid, const std::string& field) {
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    std::smatch m;
    return std::regex_search(status, m, std::regex(field + ":\\s*([^\\n]*)")) ? m[1].str() : "";
}

TEST(BindHelper, AnOrdinaryUsersNodeHoldsTheNetbiosPortsThroughTheHelper) {
    NET_WORLD();
    NEED_PROGRAM("wispel-labpeer");
    NEED_PROGRAM("wispel-nbtbind");
    NEED_PROGRAM("wispel-send");
    const lab::Host& host = W->second();
    // Ports below 1024 are privileged in the host, as on any computer.
    auto start = W->lab.exec(host, {"sysctl", "-n", "net.ipv4.ip_unprivileged_port_start"}, 10s);
    ASSERT_EQ(start.out, "1024\n");
    Bench bench;
    ASSERT_FALSE(bench.dir().empty());

    {
        SCOPED_TRACE("the helper without the capability");
        auto node = startAsNobody(bench, host, "NOBODYC", "bind-nocap.log");
        ASSERT_TRUE(node);
        const std::string grant =
            "grant the bind helper the right with 'sudo setcap cap_net_bind_service=+ep " +
            bench.helper() + "'";
        for (const char* env : {"NAME", "DGRAM", "SESSION"})
            EXPECT_TRUE(node->process->waitLine(
                [&](const std::string& l) {
                    return l.find(grant + ", or set WISPEL_NBT_" + env + "_PORT") !=
                           std::string::npos;
                },
                5s))
                << node->process->output();
        EXPECT_EQ(holder(host, "UDP", 137), 0);
    }

    if (const std::string why = bench.grant(); !why.empty())
        GTEST_SKIP() << why;
    auto node = startAsNobody(bench, host, "NOBODYC", "bind-cap.log");
    ASSERT_TRUE(node);
    for (auto [proto, port] : {std::pair{"UDP", 137}, {"UDP", 138}, {"TCP", 139}}) {
        SCOPED_TRACE(std::string(proto) + " " + std::to_string(port));
        const pid_t by = holder(host, proto, port);
        ASSERT_NE(by, 0) << node->process->output();
        // The node itself, not the helper (which has ended), holds it.
        EXPECT_EQ(testsupport::readFile("/proc/" + std::to_string(by) + "/comm"),
                  "wispel-labpeer\n");
        EXPECT_EQ(statusField(by, "Uid").substr(0, 5), "65534");
        EXPECT_EQ(statusField(by, "CapEff"), "0000000000000000");
        EXPECT_EQ(statusField(by, "CapPrm"), "0000000000000000");
    }
    EXPECT_EQ(node->process->output().find("cannot listen"), std::string::npos)
        << node->process->output();

    // Found by name (UDP 137), a net send (TCP 139) and a mailslot message
    // (UDP 138) arrive.
    for (const lab::Args& args : {lab::Args{"NOBODYC", "через порт 139"},
                                  lab::Args{"--mailslot", "NOBODYC", "через порт 138"}}) {
        SCOPED_TRACE(args.back());
        auto sent = net::send(args);
        EXPECT_EQ(sent.exitCode, 0) << sent.err;
        auto popup = node->next(10s);
        ASSERT_EQ(popup.size(), 3u) << node->process->output();
        EXPECT_EQ(popup[1], net::kSender);
        EXPECT_NE(popup[2].find(args.back()), std::string::npos) << popup[2];
    }
}

TEST(BindHelper, EvenWithTheRightTheHelperRefusesOtherPortsAndOtherComputersAddresses) {
    NET_WORLD();
    NEED_PROGRAM("wispel-labpeer");
    NEED_PROGRAM("wispel-nbtbind");
    const lab::Host& host = W->second();
    Bench plain, capped;
    ASSERT_FALSE(plain.dir().empty() || capped.dir().empty());
    if (const std::string why = capped.grant(); !why.empty())
        GTEST_SKIP() << why;
    const netbios::Ipv4 own = *netbios::parseIpv4(host.ip);
    const netbios::Ipv4 other = *netbios::parseIpv4(W->samba.host().ip);
    using nbtbind::Refusal;
    struct Case {
        const char* name;
        const Bench& bench;
        netbios::Ipv4 address;
        std::array<std::uint16_t, 3> ports;
        Refusal refusal;
        int error; // of each bind, when not refused
    } cases[] = {
        {"the three on its own address", capped, own, {137, 138, 139}, Refusal::None, 0},
        {"the three on every address", capped, 0, {137, 138, 139}, Refusal::None, 0},
        {"one of them", capped, own, {0, 0, 139}, Refusal::None, 0},
        {"another computer's address", capped, other, {137, 0, 0}, Refusal::Address, 0},
        {"the SMB port", capped, own, {0, 0, 445}, Refusal::Port, 0},
        {"a low port beside them", capped, own, {136, 138, 0}, Refusal::Port, 0},
        {"without the capability", plain, own, {137, 138, 139}, Refusal::None, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nbtbind::Opened got;
        W->lab.inHost(host, [&] {
            lab::Args argv = kAsNobody;
            argv.push_back(c.bench.helper());
            auto h = testsupport::startOnPair(argv);
            nbtbind::Request r;
            r.address = c.address;
            r.ports = c.ports;
            got = nbtbind::exchange(h.fd.get(), r);
            EXPECT_EQ(h.wait(), c.refusal == Refusal::None && c.error == 0 ? 0 : 1);
        });
        ASSERT_EQ(got.failure, "");
        EXPECT_EQ(got.reply.refusal, c.refusal);
        for (int s = 0; s < nbtbind::kServices; ++s) {
            const bool asked = c.refusal == Refusal::None && c.ports[s] != 0;
            EXPECT_EQ(got.reply.status[s], asked ? c.error : nbtbind::kNotAsked) << s;
            ASSERT_EQ(got.fds[s].valid(), asked && c.error == 0) << s;
            if (!got.fds[s].valid())
                continue;
            // Bound where asked, of its service's kind, the session socket listening.
            sockaddr_in a{};
            socklen_t len = sizeof a;
            ASSERT_EQ(getsockname(got.fds[s].get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
            EXPECT_EQ(ntohs(a.sin_port), c.ports[s]);
            EXPECT_EQ(ntohl(a.sin_addr.s_addr), c.address);
            int type = 0, listening = 0;
            len = sizeof type;
            getsockopt(got.fds[s].get(), SOL_SOCKET, SO_TYPE, &type, &len);
            len = sizeof listening;
            getsockopt(got.fds[s].get(), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len);
            EXPECT_EQ(type, s == nbtbind::SessionService ? SOCK_STREAM : SOCK_DGRAM);
            EXPECT_EQ(listening, s == nbtbind::SessionService ? 1 : 0);
        }
    }
}

// The loader of a file with capabilities runs in secure mode: a library
// path or preload of the caller's, which breaks the helper's copy without
// the capability, leaves the one with it working.
TEST(BindHelper, TheCallersLoaderVariablesDoNotReachTheHelperWithTheRight) {
    NET_WORLD();
    NEED_PROGRAM("wispel-labpeer");
    NEED_PROGRAM("wispel-nbtbind");
    const lab::Host& host = W->second();
    Bench plain, capped;
    ASSERT_FALSE(plain.dir().empty() || capped.dir().empty());
    if (const std::string why = capped.grant(); !why.empty())
        GTEST_SKIP() << why;
    const std::string libs = capped.dir() + "/libs";
    fs::create_directory(libs);
    for (const char* name : {"libc.so.6", "preload.so"})
        std::ofstream(libs + "/" + name) << "not a library";
    for (const Bench* bench : {&plain, &capped}) {
        const bool right = bench == &capped;
        SCOPED_TRACE(right ? "with the capability" : "without it");
        nbtbind::Opened got;
        W->lab.inHost(host, [&] {
            lab::Args argv = kAsNobody;
            argv.insert(argv.end(), {"env", "LD_LIBRARY_PATH=" + libs,
                                     "LD_PRELOAD=" + libs + "/preload.so", bench->helper()});
            auto h = testsupport::startOnPair(argv);
            nbtbind::Request r;
            r.ports = {137, 0, 0};
            got = nbtbind::exchange(h.fd.get(), r);
            h.wait();
        });
        if (right) {
            EXPECT_EQ(got.failure, "");
            EXPECT_TRUE(got.fds[nbtbind::NameService].valid());
        } else {
            EXPECT_EQ(got.failure, "its answer is no reply"); // the loader gave up
        }
    }
}

} // namespace
