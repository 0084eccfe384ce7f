// SPDX-License-Identifier: GPL-3.0-or-later
// The neighbourhood on a lab LAN of its own: two workgroups, each with a
// Samba browse master, a Samba member with a Cyrillic name, and copies of
// our node (wispel-browse --serve) that announce themselves.
//   a  copy OURA       LABGRP
//   b  Samba PEERB     LABGRP, master
//   c  Samba ПЕТЯ-ПК   LABGRP
//   d  Samba PEERD     OTHERGRP, master
//   e  copy ОУРЕ       OTHERGRP
//   f  wispel-browse without a node: only what the masters list; later the
//      real program, TREEF of LABGRP
#include "lab/wispel_copy.h"
#include "net/net_world.h"
#include "winapi/mpr.h"
#include "winapi/mpr_sources.h"
#include "winapi/netbios/browse_frames.h"
#include "winapi/netbios/datagram.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/smb/browse_client.h"
#include "winapi/smb/smb.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using lab::Ms;

namespace {

using Clock = std::chrono::steady_clock;
// group -> its computers, as one pass printed them
using Listing = std::map<std::string, std::set<std::string>>;

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos)
            return out;
        at = tab + 1;
    }
}

// A copy of our node in a lab host, driven through a FIFO on its stdin.
class Copy {
public:
    Copy(const lab::Lab& lab, const lab::Host& host, const std::string& name,
         const std::string& group) {
        fifo_ = lab.runDir() + "/in-" + host.ns;
        mkfifo(fifo_.c_str(), 0600);
        fd_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC); // never blocks, keeps the pipe open
        process_ = lab.spawn(
            host, {"sh", "-c", "exec \"$0\" --serve <\"$1\"", net::program("wispel-browse"), fifo_},
            {"WISPEL_COMPUTERNAME=" + name, "WISPEL_WORKGROUP=" + group},
            "browse-" + host.ns + ".log");
        ready_ = process_
                     ->waitLine([](const std::string& l) { return l.rfind("ready", 0) == 0; },
                                Ms(10000), 0, &seen_)
                     .has_value();
        ++seen_;
    }
    ~Copy() {
        process_.reset();
        close(fd_);
    }
    bool ready() const { return ready_; }

    // One command; the lines it printed up to the one `last` accepts.
    std::vector<std::string> ask(const std::string& command,
                                 const std::function<bool(const std::string&)>& last) {
        std::string line = command + "\n";
        if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return {};
        std::size_t at = 0;
        if (!process_->waitLine(last, Ms(15000), seen_, &at))
            return {};
        auto all = process_->lines();
        std::vector<std::string> out(all.begin() + static_cast<long>(seen_),
                                     all.begin() + static_cast<long>(at) + 1);
        seen_ = at + 1;
        return out;
    }
    std::optional<Listing> scan() { return parse(ask("scan", isEnd)); }
    std::string lookUp(const std::string& command) {
        auto out = ask(command, [](const std::string& l) { return l.find('\t') != l.npos; });
        return out.empty() ? "" : out.back();
    }
    void quit() { process_->stop(); }

    static bool isEnd(const std::string& l) {
        return l.rfind("end\t", 0) == 0 || l.rfind("nonetwork\t", 0) == 0;
    }
    // Nothing for the no-network answer.
    static std::optional<Listing> parse(const std::vector<std::string>& lines) {
        Listing l;
        for (const std::string& line : lines) {
            auto f = fields(line);
            if (f[0] == "nonetwork")
                return std::nullopt;
            if (f[0] == "group" && f.size() >= 2)
                l[f[1]];
            if (f[0] == "computer" && f.size() >= 3)
                l[f[1]].insert(f[2]);
        }
        return l;
    }

private:
    std::string fifo_;
    int fd_ = -1;
    std::unique_ptr<lab::Process> process_;
    std::size_t seen_ = 0;
    bool ready_ = false;
};

struct BrowseLan {
    lab::Lab lab{6};
    lab::SambaPeer peerB{lab, lab.host(1), "PEERB", "LABGRP", true};
    lab::SambaPeer petya{lab, lab.host(2), "ПЕТЯ-ПК", "LABGRP"};
    std::unique_ptr<lab::SambaPeer> peerD =
        std::make_unique<lab::SambaPeer>(lab, lab.host(3), "PEERD", "OTHERGRP", true);
    Copy ourA{lab, lab.host(0), "OURA", "LABGRP"};
    std::unique_ptr<Copy> ourE = std::make_unique<Copy>(lab, lab.host(4), "ОУРЕ", "OTHERGRP");
    bool elected = peerB.waitMaster(Ms(90000)) && peerD->waitMaster(Ms(90000));

    // What the masters alone list (no node of ours in that process).
    std::optional<Listing> mastersList(const std::vector<std::string>& env = {}) const {
        std::vector<std::string> all = {"WISPEL_COMPUTERNAME=TOOLF", "WISPEL_WORKGROUP=LABGRP"};
        all.insert(all.end(), env.begin(), env.end());
        auto r = lab.exec(lab.host(5), {net::program("wispel-browse")}, Ms(30000), all);
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(r.out.substr(at, nl - at));
        return Copy::parse(lines);
    }
};

// Lists settle some seconds after the elections: asks until `want` or the
// deadline, returning the last answer.
template <typename Ask>
std::optional<Listing> until(Ask ask, const Listing& want, std::chrono::seconds limit) {
    std::optional<Listing> got;
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        got = ask();
        if (got == want)
            break;
        std::this_thread::sleep_for(1s);
    }
    return got;
}

std::string show(const std::optional<Listing>& l) {
    if (!l)
        return "no network";
    std::string s;
    for (const auto& [g, cs] : *l) {
        s += g + ":";
        for (const auto& c : cs)
            s += " " + c;
        s += "; ";
    }
    return s;
}

#define BROWSE_LAN()                                                                               \
    if (const auto& why = net::unavailable(); !why.empty())                                        \
        GTEST_SKIP() << why;                                                                       \
    NEED_PROGRAM("wispel-browse");                                                                 \
    BrowseLan* L = net::sharedLab<BrowseLan>();                                                    \
    ASSERT_NE(L, nullptr);                                                                         \
    ASSERT_TRUE(L->elected) << "the Samba masters were not elected";                               \
    ASSERT_TRUE(L->ourA.ready())

const Listing kFull = {{"LABGRP", {"OURA", "PEERB", "ПЕТЯ-ПК"}}, {"OTHERGRP", {"PEERD", "ОУРЕ"}}};

TEST(Browse, AScanShowsExactlyTheGroupsAndComputersAndTheMastersListOurCopies) {
    BROWSE_LAN();
    auto seen = until([&] { return L->ourA.scan(); }, kFull, 90s);
    EXPECT_EQ(seen, kFull) << show(seen);
    // Our copies reached the Samba masters' lists by their announcements.
    auto masters = until([&] { return L->mastersList(); }, kFull, 30s);
    EXPECT_EQ(masters, kFull) << show(masters);
    // A user's smb.conf that keeps Samba on loopback does not keep the
    // library's broadcasts off the LAN.
    const std::string home = L->lab.runDir() + "/narrow-home";
    std::filesystem::create_directories(home + "/.smb");
    std::ofstream(home + "/.smb/smb.conf")
        << "[global]\n\tinterfaces = 127.0.0.1/8\n\tbind interfaces only = yes\n";
    auto narrowed = L->mastersList({"HOME=" + home});
    EXPECT_EQ(narrowed, kFull) << show(narrowed);
}

// The program's fast mode lists every group on a thread of its own at once.
TEST(Browse, GroupsListedFromManyThreadsAtOnce) {
    BROWSE_LAN();
    NEED_PROGRAM("wispel-smbbrowse");
    // This binary does not lie beside the helper.
    smbbrowse::setHelperOptions({net::program("wispel-smbbrowse")});
    std::atomic<int> listed{0};
    L->lab.inHost(L->lab.host(5), [&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < 12; ++t)
            workers.emplace_back([&listed, t] {
                std::string group = t % 2 ? "LABGRP" : "OTHERGRP";
                NETRESOURCEA r{RESOURCE_GLOBALNET,
                               RESOURCETYPE_ANY,
                               RESOURCEDISPLAYTYPE_DOMAIN,
                               RESOURCEUSAGE_CONTAINER,
                               nullptr,
                               group.data(),
                               nullptr,
                               nullptr};
                for (int i = 0; i < 3; ++i) {
                    HANDLE h = nullptr;
                    if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_DISK,
                                      RESOURCEUSAGE_CONTAINER, &r, &h) == NO_ERROR) {
                        WNetCloseEnum(h);
                        ++listed;
                    }
                }
            });
        for (auto& w : workers)
            w.join();
    });
    EXPECT_EQ(listed, 36);
}

TEST(Browse, NamesAndAddressesOfASambaPeerAndOfACopy) {
    BROWSE_LAN();
    const std::string b = L->lab.host(1).ip, e = L->lab.host(4).ip;
    EXPECT_EQ(L->ourA.lookUp("name PEERB"), "address\tPEERB\t" + b);
    EXPECT_EQ(L->ourA.lookUp("name ОУРЕ"), "address\tОУРЕ\t" + e);
    EXPECT_EQ(L->ourA.lookUp("name ПЕТЯ-ПК"), "address\tПЕТЯ-ПК\t" + L->lab.host(2).ip);
    EXPECT_EQ(L->ourA.lookUp("addr " + b), "hostname\t" + b + "\tPEERB");
    EXPECT_EQ(L->ourA.lookUp("addr " + e), "hostname\t" + e + "\tОУРЕ");
    auto start = Clock::now();
    EXPECT_EQ(L->ourA.lookUp("name NOBODY"), "noaddress\tNOBODY");
    EXPECT_LT(Clock::now() - start, 2500ms);
}

TEST(Browse, AGroupWhoseComputersAllWentAwayIsGoneOnTheNextPass) {
    BROWSE_LAN();
    ASSERT_EQ(until([&] { return L->ourA.scan(); }, kFull, 60s), kFull);
    L->ourE->quit();
    L->peerD.reset();
    const Listing left = {{"LABGRP", {"OURA", "PEERB", "ПЕТЯ-ПК"}}};
    // PEERB still lists OTHERGRP for many minutes; the pass must not.
    auto seen = L->ourA.scan();
    EXPECT_EQ(seen, left) << show(seen);
}

TEST(Browse, WithoutAMasterCopiesFindEachOtherByTheirAnnouncements) {
    if (const auto& why = net::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    NEED_PROGRAM("wispel-browse");
    lab::Lab lab(2);
    Copy x(lab, lab.host(0), "COPYX", "NOMASTER");
    auto alone = x.scan();
    EXPECT_FALSE(alone) << show(alone);
    Copy y(lab, lab.host(1), "КОПИЯ-Y", "NOMASTER");
    ASSERT_TRUE(x.ready() && y.ready());
    const Listing both = {{"NOMASTER", {"COPYX", "КОПИЯ-Y"}}};
    // The newcomer's request is answered within two seconds.
    EXPECT_EQ(until([&] { return y.scan(); }, both, 10s), both);
    EXPECT_EQ(until([&] { return x.scan(); }, both, 10s), both);
    y.quit(); // its goodbye: x is alone again at once
    auto after = x.scan();
    EXPECT_FALSE(after) << show(after);
}

// A peer floods 1,100 fake computers, each in a group of its own, with a
// 12-minute period, again every two seconds: the copy that announced itself
// stays listed, the flood shows only its first few groups, a group name
// with a NUL inside none at all, and the pass ends in the usual time.
TEST(Browse, AFloodOfFakeComputersFromOnePeerLeavesTheRealOnesListed) {
    if (const auto& why = net::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    NEED_PROGRAM("wispel-browse");
    lab::Lab lab(3);
    Copy x(lab, lab.host(0), "COPYX", "NOMASTER");
    Copy y(lab, lab.host(1), "REALY", "NOMASTER");
    ASSERT_TRUE(x.ready() && y.ready());
    const Listing both = {{"NOMASTER", {"COPYX", "REALY"}}};
    ASSERT_EQ(until([&] { return x.scan(); }, both, 10s), both);

    const auto broadcast = netbios::parseIpv4(lab.broadcast());
    ASSERT_TRUE(broadcast);
    std::vector<std::string> flood;
    auto announce = [&](const std::string& group, const std::string& name) {
        netbios::browse::Announcement a;
        a.name = name;
        a.periodicityMs = 720000;
        a.serverType = netbios::browse::kTypeWorkstation | netbios::browse::kTypeServer;
        netbios::Datagram d;
        d.type = netbios::DatagramType::DirectGroup;
        d.sourceIp = *netbios::parseIpv4(lab.host(2).ip);
        d.source = netbios::Name::fromOem(name, 0);
        d.destination = netbios::Name::fromOem(group, 0x1D);
        d.data = smb::buildMailslotWrite(
            {netbios::browse::kBrowseMailslot, netbios::browse::buildAnnouncement(a)});
        flood.push_back(netbios::buildDatagram(d));
    };
    for (int i = 0; i < 1100; ++i)
        announce("FAKE" + std::to_string(i), "FAKEPC" + std::to_string(i));
    announce(std::string("NUL\0MID", 7), "NULPC");
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        lab.inHost(lab.host(2), [&] {
            int fd = netbios::sock::udpSocket({netbios::kAnyAddress, 138});
            ASSERT_GE(fd, 0);
            while (flooding) {
                for (const std::string& d : flood)
                    netbios::sock::sendTo(fd, d, {*broadcast, 138});
                for (int i = 0; i < 20 && flooding; ++i)
                    std::this_thread::sleep_for(100ms);
            }
            close(fd);
        });
    });
    std::this_thread::sleep_for(5s); // the flood is heard two times over
    const auto start = Clock::now();
    auto seen = x.scan();
    const auto took = Clock::now() - start;
    flooding = false;
    flooder.join();
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["NOMASTER"], both.at("NOMASTER")) << show(seen);
    std::size_t fakeGroups = 0;
    for (const auto& [group, computers] : *seen) {
        EXPECT_NE(group.rfind("NUL", 0), 0u) << "a cut group: " << show(seen);
        fakeGroups += group.rfind("FAKE", 0) == 0;
    }
    EXPECT_GE(fakeGroups, 1u) << show(seen);
    EXPECT_LE(fakeGroups, mpr::detail::kHeardGroupsPerSource) << show(seen);
    // Ten seconds of asking about groups only heard, and one list's limit.
    EXPECT_LT(took, std::chrono::duration_cast<Clock::duration>(mpr::detail::kHeardOnlyAsking) +
                        smbbrowse::kAnswerLimit)
        << show(seen);
    std::printf("a pass over the flooded table took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// Whether a child of the process runs the browse helper.
bool runsBrowseHelper(pid_t pid) {
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
            if (!ec && exe.filename() == "wispel-smbbrowse")
                return true;
        }
    }
    return false;
}

// The Samba libraries the process itself has mapped, one a line.
std::string sambaMapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string found;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libsmbclient") != line.npos || line.find("/libsamba") != line.npos)
            found += line + "\n";
    return found;
}

// The groups and computers under the one provider of the program's tree;
// nothing when the tree holds anything else.
std::optional<Listing> treeListing(const QJsonArray& nodes) {
    Listing l;
    std::string group;
    for (int i = 0; i < nodes.size(); ++i) {
        const int level = nodes[i]["level"].toInt();
        const std::string text = nodes[i]["text"].toString().toStdString();
        if (level == 0 && (i > 0 || text != "Microsoft Windows Network"))
            return std::nullopt;
        if (level == 1)
            l[group = text];
        if (level == 2 && !group.empty())
            l[group].insert(text);
    }
    return l;
}

// The real program, scanning from its window, shows what a pass of the
// browse tool lists, computers named as the tree names them.
TEST(Browse, TheProgramsTreeShowsTheGroupsAndComputersAfterAScan) {
    BROWSE_LAN();
    NEED_PROGRAM("wispel");
    e2e::WispelCopy wispel(L->lab, L->lab.host(5), net::program("wispel"),
                           e2e::CopyOptions{"TREEF",
                                            "LABGRP",
                                            "nt",
                                            "[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0",
                                            {},
                                            {}});
    ASSERT_TRUE(wispel.ready()) << wispel.log();
    EXPECT_EQ(wispel.command({{"cmd", "tree"}})["nodes"].toArray().size(), 0);

    // Its announcement reaches the master; the tool's pass is the reference.
    std::optional<Listing> reference;
    for (auto deadline = Clock::now() + 60s; Clock::now() < deadline;
         std::this_thread::sleep_for(1s))
        if ((reference = L->ourA.scan()) && (*reference)["LABGRP"].count("TREEF"))
            break;
    ASSERT_TRUE(reference && (*reference)["LABGRP"].count("TREEF")) << show(reference);
    const std::map<std::string, std::string> shownAs = {
        {"OURA", "Oura"},   {"PEERB", "Peerb"}, {"ПЕТЯ-ПК", "ПЕТЯ-ПК"},
        {"PEERD", "Peerd"}, {"ОУРЕ", "ОУРЕ"},   {"TREEF", "Treef"}};
    Listing want;
    for (const auto& [group, computers] : *reference) {
        std::set<std::string>& shown = want[group];
        for (const std::string& c : computers) {
            ASSERT_TRUE(shownAs.count(c)) << c;
            shown.insert(shownAs.at(c));
        }
    }

    // The lists come through the helper; the program maps no Samba library.
    bool helperRan = false;
    std::string mapped;
    auto look = [&] {
        helperRan = helperRan || runsBrowseHelper(wispel.pid());
        mapped += sambaMapped(wispel.pid());
    };
    std::optional<Listing> seen;
    for (auto deadline = Clock::now() + 60s; Clock::now() < deadline && seen != want;) {
        ASSERT_TRUE(wispel.command({{"cmd", "scan"}})["ok"].toBool()) << wispel.log();
        QJsonObject tree;
        for (auto passEnd = Clock::now() + 30s; Clock::now() < passEnd;
             std::this_thread::sleep_for(200ms)) {
            look();
            tree = wispel.command({{"cmd", "tree"}, {"expand", true}});
            if (!tree["scanning"].toBool())
                break;
        }
        look();
        EXPECT_FALSE(tree["scanning"].toBool()) << "the pass did not end";
        EXPECT_FALSE(tree["unavailable"].toBool());
        seen = treeListing(tree["nodes"].toArray());
    }
    EXPECT_EQ(seen, want) << show(seen);
    EXPECT_TRUE(helperRan) << "no browse helper ran for the program's scan";
    EXPECT_EQ(mapped, "");
    if (const char* shot = std::getenv("WISPEL_TREE_SHOT"))
        EXPECT_TRUE(wispel.command({{"cmd", "screenshot"}, {"path", shot}})["ok"].toBool());
    EXPECT_TRUE(wispel.quit()) << wispel.log();
}

} // namespace
