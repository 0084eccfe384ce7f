// SPDX-License-Identifier: GPL-3.0-or-later
// The system's settings: smb.conf is read with the rest of them, a reload
// takes a changed file, and what is no file is not read.
#include "winapi/platform.h"
#include "winapi/smb_handover.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The settings are tested through a temporary smb.conf that an environment variable points to. A
// test writes the file or sets a variable, calls platform::reload() and then reads
// platform::config(), which keeps its old values until that call. The environment wins over the
// file, and the file over the defaults. TearDown reloads last, after the variables are gone, so
// that later tests do not see cached values.
class PlatformConfig : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "wispel-smb-" + std::to_string(getpid()) + ".conf";
        setenv("WISPEL_SMB_CONF", path_.c_str(), 1);
        unsetenv("WISPEL_WORKGROUP");
    }
    void TearDown() override {
        std::remove(path_.c_str());
        unsetenv("WISPEL_SMB_CONF");
        unsetenv("WISPEL_WORKGROUP");
        platform::reload();
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller reloads.
    void write(const std::string& text) { std::ofstream(path_, std::ios::trunc) << text; }

    std::string path_;
};

TEST_F(PlatformConfig, ReloadRereadsSmbConfUnderTheEnvironment) {
    const passwd* daemon = getpwnam("daemon");
    // The account must exist and differ from the user running the test, or the expected set of two
    // ids would shrink to one.
    ASSERT_TRUE(daemon && daemon->pw_uid != getuid());
    // Copied at once, because getpwnam returns static storage that a later lookup may overwrite.
    const uid_t daemonUid = daemon->pw_uid;
    write("[global]\r\n  workgroup = office\r\n  guest account = daemon\r\n");
    platform::reload();
    EXPECT_EQ(platform::config().workgroup, "OFFICE");
    EXPECT_NE(platform::config().smbConf.find("guest account"), std::string::npos);
    EXPECT_EQ(handover::allowedUsers(), (std::set<uid_t>{getuid(), daemonUid}));

    write("[global]\n workgroup = lab\n guest account = no-such-account-here\n");
    EXPECT_EQ(platform::config().workgroup, "OFFICE") << "read once, until a reload";
    platform::reload();
    EXPECT_EQ(platform::config().workgroup, "LAB");
    // An unknown guest account adds nobody, which leaves only the user's own id.
    EXPECT_EQ(handover::allowedUsers(), std::set<uid_t>{getuid()});

    setenv("WISPEL_WORKGROUP", "home", 1);
    platform::reload();
    EXPECT_EQ(platform::config().workgroup, "HOME");

    std::remove(path_.c_str());
    unsetenv("WISPEL_WORKGROUP");
    platform::reload();
    EXPECT_EQ(platform::config().workgroup, "WORKGROUP");
    EXPECT_EQ(platform::config().smbConf, "");
}

TEST_F(PlatformConfig, WinsServersFromSmbConfUnlessTheEnvironmentSaysOtherwise) {
    const char* before = std::getenv("WISPEL_WINS_SERVER");
    // setenv may invalidate the pointer from getenv, so the text is copied; afterwards `before`
    // only tells whether the variable was set.
    const std::string saved = before ? before : "";
    // The key matches in any case, and only under [global]: the server named in [share] must not
    // appear.
    write("[global]\n  WINS Server = 10.1.0.2 10.2.0.2\n[share]\n  wins server = 10.9.9.9\n");
    unsetenv("WISPEL_WINS_SERVER");
    platform::reload();
    EXPECT_EQ(platform::config().winsServer, "10.1.0.2 10.2.0.2");
    setenv("WISPEL_WINS_SERVER", "10.3.0.2", 1);
    platform::reload();
    EXPECT_EQ(platform::config().winsServer, "10.3.0.2");
    setenv("WISPEL_WINS_SERVER", "", 1); // none, whatever smb.conf says
    platform::reload();
    EXPECT_EQ(platform::config().winsServer, "");
    // TearDown does not restore this variable, but its reload picks up the value put back here.
    if (before)
        setenv("WISPEL_WINS_SERVER", saved.c_str(), 1);
    else
        unsetenv("WISPEL_WINS_SERVER");
}

// A pipe would hold the start for good, a device would fill the memory.
TEST_F(PlatformConfig, OnlyARegularFileIsTakenForSmbConf) {
    // Nobody writes to the FIFO, so a plain open for reading would block.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    for (const std::string& conf : {path_, std::string("/dev/zero")}) {
        setenv("WISPEL_SMB_CONF", conf.c_str(), 1);
        EXPECT_EQ(platform::smbConfText(), "") << conf;
        platform::reload();
        EXPECT_EQ(platform::config().workgroup, "WORKGROUP") << conf;
    }
}

} // namespace
