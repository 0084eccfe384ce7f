// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart entry as the settings dialog reads and writes it: one desktop
// entry file in a private XDG_CONFIG_HOME.
#include "util/UUtils.h"
#include "vcl/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Drives the autostart entry through AutoStartEntry and TRegistry and checks the desktop entry
// file that results. Each test gets a fresh temporary XDG_CONFIG_HOME, set in SetUp() and put back
// in TearDown(), even when the test itself changed the variable again. write() and remove() go
// through the code under test, while put() places raw text in the file to show how foreign or
// damaged entries are read.
class AutoStart : public testing::Test {
protected:
    QTemporaryDir home;
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");

    void SetUp() override { qputenv("XDG_CONFIG_HOME", home.path().toUtf8()); }
    void TearDown() override {
        // qgetenv() gives a null array for an unset variable but an empty, non-null one for a
        // variable set to nothing, so only null is unset again.
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    QString folder() const { return home.filePath("autostart"); }
    QString entryFile() const { return vcl::TRegistry::ValueFile(AutoStartValueName); }
    // The last argument tells a change from a query; when it is true, the third chooses writing or
    // removing.
    bool present() const { return AutoStartEntry(AutoStartValueName, {}, false, false); }
    void write(const QString& path) { AutoStartEntry(AutoStartValueName, path, true, true); }
    void remove() { AutoStartEntry(AutoStartValueName, {}, false, true); }
    QString program() const {
        vcl::TRegistry r;
        r.OpenKey(vcl::RunKey, false);
        return r.ReadString(AutoStartValueName);
    }
    // A failed ASSERT leaves put() only; the calling test carries on. WriteOnly truncates, so
    // repeated calls keep nothing of the previous text.
    void put(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile f(entryFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Hidden names are listed too, so a leftover temporary file with a leading dot is seen.
    QStringList folderEntries() const {
        return QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    }
};

TEST_F(AutoStart, PathsSurviveTheRoundTripAndTheEntryIsValid) {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is missing";
    const QString paths[] = {
        "/usr/bin/wispel",
        "/home/user/My Programs/wispel",
        "/home/user/Программы/Виспел 3/wispel",
        "/opt/odd \"quoted\" $HOME `cmd` back\\slash/wispel",
        "/opt/100% sure;(x)&y|z*?#~<>'/wispel",
        "/opt/tab\there/wispel",
    };
    for (const QString& path : paths) {
        // Each round writes over the entry of the round before, so replacing is covered as well as
        // creating.
        write(path);
        EXPECT_TRUE(present()) << path.toStdString();
        EXPECT_EQ(program(), path);
        EXPECT_EQ(folderEntries(), QStringList{QFileInfo(entryFile()).fileName()})
            << "a temporary file was left behind";

        QProcess check;
        check.start(validator, {entryFile()});
        ASSERT_TRUE(check.waitForFinished(10000));
        EXPECT_EQ(check.exitCode(), 0)
            << path.toStdString() << ": " << check.readAllStandardOutput().toStdString();
        // Remarks need not change the exit code, so the output must be empty too. The message
        // above reads it only when its check fails, so here it is still unread.
        EXPECT_TRUE(check.readAllStandardOutput().trimmed().isEmpty())
            << path.toStdString() << " gives remarks";
    }
}

TEST_F(AutoStart, ExecQuotingFollowsTheDesktopEntryRules) {
    using vcl::desktopentry::quoteExecArgument;
    EXPECT_EQ(quoteExecArgument("/usr/bin/wispel"), "/usr/bin/wispel");
    EXPECT_EQ(quoteExecArgument("/a b/w"), "\"/a b/w\"");
    // Quoting escapes the backslash once, the string value once more.
    EXPECT_EQ(quoteExecArgument("/a\\b"), "\"/a\\\\\\\\b\"");
    // The string value doubles the backslash that quoting puts before $, the double quote and the
    // backquote, so each gets two; the single backslash in the path above becomes four.
    EXPECT_EQ(quoteExecArgument("/a$b\"c`d"), "\"/a\\\\$b\\\\\"c\\\\`d\"");
    // A percent sign starts a field code in Exec and is doubled; it does not call for quotes.
    EXPECT_EQ(quoteExecArgument("/50%"), "/50%%");
}

TEST_F(AutoStart, AnotherProgramOrAMovedFolderIsRewrittenWithThisPath) {
    put("[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other --flag\n");
    // An entry counts as present even when it runs another program.
    EXPECT_TRUE(present());
    write("/home/user/new place/wispel");
    EXPECT_EQ(program(), "/home/user/new place/wispel");
    write("/home/user/moved/wispel");
    EXPECT_EQ(program(), "/home/user/moved/wispel");
}

TEST_F(AutoStart, UncheckingDeletesAndNothingToDeleteChangesNothing) {
    write("/usr/bin/wispel");
    remove();
    EXPECT_FALSE(present());
    EXPECT_FALSE(QFile::exists(entryFile()));

    QTemporaryDir empty;
    qputenv("XDG_CONFIG_HOME", empty.path().toUtf8());
    EXPECT_FALSE(present());
    EXPECT_NO_THROW(remove());
    EXPECT_TRUE(QDir(empty.path()).isEmpty()) << "reading or deleting made the folder";
}

TEST_F(AutoStart, ARelativeConfigHomeIsIgnored) {
    // The XDG rules accept absolute paths only, so the default applies. That is the user's real
    // folder: ask for its name here, but write nothing.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(vcl::TRegistry::AutostartFolder(), QDir::homePath() + "/.config/autostart");
}

TEST_F(AutoStart, EntriesThatDoNotRunReadAsMissing) {
    struct Case {
        const char* text;
        bool present;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=W\nExec=/usr/bin/wispel\n", true},
        {"[Desktop Entry]\nExec=/usr/bin/wispel\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/wispel\nHidden=false\n", true},
        {"[Desktop Entry]\nType=Application\nExec=\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Other Group]\nExec=/usr/bin/wispel\n", false},
        {"garbage without any group \x01\x02\xff", false},
        {"", false},
        // A broken quote still names something the desktop would try.
        {"[Desktop Entry]\nExec=\"/usr/bin/wis pel\n", true},
        {"[Desktop Entry]\r\nExec=/usr/bin/wispel\r\n", true},
    };
    for (const Case& c : cases) {
        put(c.text);
        EXPECT_EQ(present(), c.present) << c.text;
    }
    // The start alone would be a good entry; the 102400 filler bytes in the comment line are what
    // gets it refused.
    put(QByteArray(100 * 1024, 'x').prepend("[Desktop Entry]\nExec=/x\n#"));
    EXPECT_FALSE(present()) << "an oversized file is no entry";
}

TEST_F(AutoStart, RefusedChangesThrowAndChangeNothing) {
    // The autostart folder is a file.
    {
        QFile f(folder());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    EXPECT_FALSE(present());
    try {
        write("/usr/bin/wispel");
        FAIL() << "the write was reported as done";
    } catch (const vcl::ERegistryException& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(folder()), -1) << e.what();
    }
    EXPECT_NO_THROW(remove()); // nothing there to delete
    QFile f(folder());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "not a folder");
    f.close();
    // The file must go before mkpath() can make a folder of that name.
    ASSERT_TRUE(QFile::remove(folder()));

    // The entry's name is taken by a folder: neither written nor removed.
    ASSERT_TRUE(QDir().mkpath(entryFile() + "/inside"));
    EXPECT_FALSE(present());
    EXPECT_THROW(write("/usr/bin/wispel"), vcl::ERegistryException);
    EXPECT_THROW(remove(), vcl::ERegistryException);
    EXPECT_TRUE(QFileInfo(entryFile() + "/inside").isDir());
}

TEST_F(AutoStart, ReadOnlyFolderRefusesWriteAndRemoval) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    write("/usr/bin/wispel");
    // Without write permission on the folder its files cannot be replaced by renaming or deleted,
    // but program() can still read the entry.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_THROW(write("/other/wispel"), vcl::ERegistryException);
    EXPECT_THROW(remove(), vcl::ERegistryException);
    EXPECT_EQ(program(), "/usr/bin/wispel");
    // QTemporaryDir needs write permission here to delete the folder's contents afterwards.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
