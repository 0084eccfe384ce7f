// Wispel beside Samba: smbd and nmbd hold the ports of a lab host, configured
// with Samba's defaults and the README's smb.conf lines on top, and smbd's
// message command (wispel-smbmsg) hands every message it receives to the copy
// of Wispel in that host.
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

// The [global] lines the README's "Beside Samba" gives for smb.conf.
std::vector<std::string> readmeSmbConfLines() {
    std::ifstream readme(std::string(WISPEL_SOURCE_DIR) + "/README.md");
    std::vector<std::string> lines;
    bool section = false, global = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("### ", 0) == 0)
            section = line == "### Beside Samba";
        else if (section && line == "    [global]")
            global = true;
        else if (global && line.rfind("       ", 0) == 0)
            lines.push_back(line.substr(line.find_first_not_of(' ')));
        else if (global)
            break;
    }
    return lines;
}

TEST(SambaHandover, SmbdHandsWhatItReceivesToWispel) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    NEED_PROGRAM("wispel-smbmsg");
    const lab::Host& host = W->second();
    // smbd runs the command as its guest account, which must reach the program.
    const std::string dir = W->lab.runDir() + "/smbmsg";
    fs::create_directories(dir + "/spool");
    fs::copy_file(net::program("wispel-smbmsg"), dir + "/wispel-smbmsg",
                  fs::copy_options::overwrite_existing);
    chmod(dir.c_str(), 0755);
    chmod((dir + "/wispel-smbmsg").c_str(), 0755);
    chmod((dir + "/spool").c_str(), 01777);

    // Exactly the README's lines, the lab's copy of the command for the installed one.
    std::vector<std::string> lines = readmeSmbConfLines();
    ASSERT_EQ(lines.size(), 3u) << "the README gives no [global] lines beside Samba";
    for (std::string& line : lines)
        if (auto at = line.find("/usr/bin/wispel-smbmsg"); at != std::string::npos)
            line.replace(at, std::strlen("/usr/bin/wispel-smbmsg"), dir + "/wispel-smbmsg");
    lab::SambaPeer samba(W->lab, host, "SAMBAC", net::kGroup, false, {}, lines);
    // The copy reads the lab's smb.conf as a system's own.
    WispelCopy wispel(W->lab, host, net::program("wispel"),
                      e2e::CopyOptions{"SAMBAC",
                                       net::kGroup,
                                       "nt",
                                       {},
                                       {},
                                       {"WISPEL_SMB_CONF=" + W->lab.runDir() + "/samba-" + host.ns +
                                        "/smb.conf"}});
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
}

} // namespace
