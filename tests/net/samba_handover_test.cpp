// SPDX-License-Identifier: GPL-3.0-or-later
// Wispel beside Samba: smbd and nmbd hold the ports of a lab host, configured
// with Samba's defaults and the install guide's smb.conf lines on top, and smbd's
// message command (wispel-smbmsg) hands every message it receives to the copy
// of Wispel in that host.
#include "lab/other_user.h"
#include "lab/wispel_copy.h"
#include "net/net_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using e2e::Delivered;
using e2e::dump;
using e2e::expectExchange;
using e2e::hasRow;
using e2e::Incoming;
using e2e::Row;
using e2e::WispelCopy;
namespace fs = std::filesystem;

namespace {

// A file the given account may read and delete, as smbd leaves its message.
std::string messageFile(const std::string& dir, const std::string& name, const std::string& bytes,
                        const char* owner) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    lab::run({"chown", owner, path}, 5s);
    return path;
}

// The [global] lines the install guide's "Beside Samba" gives for smb.conf.
std::vector<std::string> guideSmbConfLines() {
    std::ifstream guide(std::string(WISPEL_SOURCE_DIR) + "/docs/install.md");
    std::vector<std::string> lines;
    bool section = false, global = false;
    for (std::string line; std::getline(guide, line);) {
        if (line.rfind("## ", 0) == 0)
            section = line == "## Beside Samba";
        else if (section && line == "    [global]")
            global = true;
        else if (global && line.rfind("       ", 0) == 0)
            lines.push_back(line.substr(line.find_first_not_of(' ')));
        else if (global)
            break;
    }
    return lines;
}

// A folder with the message command, which smbd's guest account may run.
std::string commandFolder(const lab::Lab& lab, const std::string& name = "smbmsg") {
    const std::string dir = lab.runDir() + "/" + name;
    fs::create_directories(dir + "/spool");
    fs::copy_file(net::program("wispel-smbmsg"), dir + "/wispel-smbmsg",
                  fs::copy_options::overwrite_existing);
    chmod(dir.c_str(), 0755);
    chmod((dir + "/wispel-smbmsg").c_str(), 0755);
    chmod((dir + "/spool").c_str(), 01777);
    return dir;
}

// Exactly the install guide's lines, the lab's copy of the command for the installed one.
std::vector<std::string> smbConfLines(const std::string& dir) {
    std::vector<std::string> lines = guideSmbConfLines();
    for (std::string& line : lines)
        if (auto at = line.find("/usr/bin/wispel-smbmsg"); at != std::string::npos)
            line.replace(at, std::strlen("/usr/bin/wispel-smbmsg"), dir + "/wispel-smbmsg");
    return lines;
}

// The copy in the Samba host reads the lab's smb.conf as a system's own.
e2e::CopyOptions besideSamba(const lab::Lab& lab, const lab::Host& host) {
    return e2e::CopyOptions{
        "SAMBAC", net::kGroup,
        "nt",     {},
        {},       {"WISPEL_SMB_CONF=" + lab.runDir() + "/samba-" + host.ns + "/smb.conf"}};
}

TEST(SambaHandover, SmbdHandsWhatItReceivesToWispel) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    NEED_PROGRAM("wispel-smbmsg");
    const lab::Host& host = W->second();
    // smbd runs the command as its guest account, which must reach the program.
    const std::string dir = commandFolder(W->lab);
    const std::vector<std::string> lines = smbConfLines(dir);
    ASSERT_EQ(lines.size(), 3u) << "the install guide gives no [global] lines beside Samba";
    lab::SambaPeer samba(W->lab, host, "SAMBAC", net::kGroup, false, {}, lines);
    WispelCopy wispel(W->lab, host, net::program("wispel"), besideSamba(W->lab, host));
    ASSERT_TRUE(wispel.ready()) << wispel.log();
    // It says once what it cannot receive there, and tries no port.
    const std::string log = wispel.log();
    EXPECT_EQ(log.find("Mailslot messages"), log.rfind("Mailslot messages")) << log;
    EXPECT_NE(log.find("go to nmbd"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot listen"), std::string::npos) << log;

    // From smbclient, by the name nmbd holds.
    auto conf = W->lab.clientConf(W->tools(), "TOOLS", net::kGroup);
    auto r =
        W->lab.exec(W->tools(), {"smbclient", "-s", conf, "-M", "SAMBAC", "-U", "SMBUSER", "-N"},
                    15s, {}, "Привет через Samba");
    ASSERT_TRUE(r.ok()) << r.out << r.err;
    auto rows = wispel.waitHistory(
        [](const std::vector<Row>& rows) {
            return hasRow(rows, Incoming, "SMBUSER", "Привет через Samba");
        },
        10s);
    EXPECT_TRUE(hasRow(rows, Incoming, "SMBUSER", "Привет через Samba"))
        << dump(rows) << wispel.log() << "\nsmbd: " << samba.logPath("smbd");

    // From another copy of Wispel with a Russian name, by net send to that
    // computer: smbd gives underscores for its name, its node status the name.
    WispelCopy sender(W->lab, W->ours(), net::program("wispel"),
                      e2e::CopyOptions{"ПЕТРОВ-ПК", net::kGroup, "nt", {}, {}});
    ASSERT_TRUE(sender.ready()) << sender.log();
    expectExchange(sender, wispel, "SAMBAC", "Ответ из другой копии");

    // Wispel sends beside Samba too, finding the name without the name port.
    expectExchange(wispel, sender, "ПЕТРОВ-ПК", "Отправлено рядом с Samba");

    // Refused: an account that is neither Wispel's nor Samba's guest, and a
    // text that is no UTF-8. Each says why on stderr, the file is gone either way.
    struct Case {
        const char* account;
        const char* group;
        std::string text;
        const char* why;
    } cases[] = {
        {"daemon", "daemon", "от чужого", "may not hand messages over"},
        {"nobody", "nogroup", "\xff\xfe\xfd", "not UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string file = messageFile(dir + "/spool", "msg.refused", c.text, c.account);
        auto refused = W->lab.exec(host,
                                   {"setpriv", std::string("--reuid=") + c.account,
                                    std::string("--regid=") + c.group, "--clear-groups",
                                    dir + "/wispel-smbmsg", file, "INTRUDER", "SAMBAC"},
                                   15s);
        EXPECT_EQ(refused.exitCode, 1) << c.account << ": " << refused.err;
        EXPECT_NE(refused.err.find(c.why), std::string::npos) << c.account << ": " << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_FALSE(fs::exists(file)) << c.account;
    }
    rows = wispel.history();
    for (const Row& row : rows)
        EXPECT_NE(row.peer, "INTRUDER") << dump(rows);

    // Another user's 300 silent connections do not hold smbd's hand-over up.
    const std::string netns = "/run/netns/" + host.ns;
    {
        lab::SilentFlood flood("wispel-smbmsg-" + std::to_string(getuid()), 300, 1, 1, netns);
        ASSERT_TRUE(flood.ready());
        const auto before = std::chrono::steady_clock::now();
        r = W->lab.exec(W->tools(),
                        {"smbclient", "-s", conf, "-M", "SAMBAC", "-U", "SMBUSER", "-N"}, 15s, {},
                        "Сквозь толпу");
        ASSERT_TRUE(r.ok()) << r.out << r.err;
        rows = wispel.waitHistory(
            [](const std::vector<Row>& rows) {
                return hasRow(rows, Incoming, "SMBUSER", "Сквозь толпу");
            },
            10s);
        EXPECT_TRUE(hasRow(rows, Incoming, "SMBUSER", "Сквозь толпу")) << dump(rows);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    }
}

// Another user who binds every name the hand-over could use before Wispel
// starts gets no message, and smbd's command fails and says why.
TEST(SambaHandover, NamesTakenByAnotherUserGetNothing) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    NEED_PROGRAM("wispel-smbmsg");
    const lab::Host& host = W->second();
    const std::string dir = commandFolder(W->lab, "smbmsg-squat");
    // daemon (uid 1) takes the names of root, of itself, of the guest account
    // and the name all users once shared.
    lab::Squatter squatter({"wispel-smbmsg-0", "wispel-smbmsg-1",
                            "wispel-smbmsg-" + std::to_string(lab::kOtherUid), "wispel-smbmsg"},
                           1, 1, "/run/netns/" + host.ns);
    ASSERT_TRUE(squatter.ready());
    WispelCopy wispel(W->lab, host, net::program("wispel"),
                      e2e::CopyOptions{"SQUATTED", net::kGroup, "nt", {}, {}});
    ASSERT_TRUE(wispel.ready()) << wispel.log();
    EXPECT_NE(wispel.log().find("@wispel-smbmsg-0: another program holds it"), std::string::npos)
        << wispel.log();

    for (std::vector<std::string> user : {std::vector<std::string>{}, {"-u", "root"}}) {
        const std::string file = messageFile(dir + "/spool", "msg", "тайное", "nobody");
        lab::Args command = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                             dir + "/wispel-smbmsg"};
        command.insert(command.end(), user.begin(), user.end());
        command.insert(command.end(), {file, "SMBUSER", "SQUATTED"});
        auto r = W->lab.exec(host, command, 15s);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("is held by daemon"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(squatter.received(), 0u);
    EXPECT_TRUE(wispel.history().empty()) << dump(wispel.history());
}

// Without the protocol line smbd refuses the message; without the charset
// line the Russian text comes as question marks.
TEST(SambaHandover, EachOfTheGuidesOtherLinesIsNeeded) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    NEED_PROGRAM("wispel-smbmsg");
    const lab::Host& host = W->second();
    const std::string dir = commandFolder(W->lab);
    const std::string text = "Привет через Samba";
    for (const char* dropped : {"server min protocol", "dos charset"}) {
        SCOPED_TRACE(dropped);
        std::vector<std::string> lines = smbConfLines(dir);
        std::erase_if(lines, [&](const std::string& l) { return l.rfind(dropped, 0) == 0; });
        ASSERT_EQ(lines.size(), 2u);
        lab::SambaPeer samba(W->lab, host, "SAMBAC", net::kGroup, false, {}, lines);
        WispelCopy wispel(W->lab, host, net::program("wispel"), besideSamba(W->lab, host));
        ASSERT_TRUE(wispel.ready()) << wispel.log();
        auto conf = W->lab.clientConf(W->tools(), "TOOLS", net::kGroup);
        auto fromUser = [](const std::vector<Row>& rows) {
            return std::any_of(rows.begin(), rows.end(), [](const Row& row) {
                return row.status == Incoming && row.peer == "SMBUSER";
            });
        };
        auto r = W->lab.exec(W->tools(),
                             {"smbclient", "-s", conf, "-M", "SAMBAC", "-U", "SMBUSER", "-N"}, 15s,
                             {}, text);
        if (std::string(dropped) == "server min protocol") {
            // smbclient says so, yet ends with status 0.
            EXPECT_NE((r.out + r.err).find("NT_STATUS_CONNECTION_DISCONNECTED"), std::string::npos)
                << r.out << r.err;
            EXPECT_FALSE(fromUser(wispel.waitHistory(fromUser, 2s))) << "it came nevertheless";
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.out << r.err;
        auto rows = wispel.waitHistory(fromUser, 10s);
        ASSERT_TRUE(fromUser(rows)) << dump(rows) << wispel.log();
        for (const Row& row : rows)
            if (row.peer == "SMBUSER")
                EXPECT_TRUE(row.text.contains("??????")) << row.text.toStdString();
    }
}

} // namespace
