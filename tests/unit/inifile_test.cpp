// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/IniFiles.h"

#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using vcl::TIniFile;

namespace {

class IniFile : public testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay below dir, since members are initialised in the order of their declaration and
    // this one uses it.
    QString path = dir.filePath("Wispel.ini");

    void put(const std::string& bytes) {
        // The unnamed stream is closed at the end of the statement, so the bytes are on disk when
        // put returns. Binary mode keeps the line ends as given.
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    }
    std::string bytes() const { return testsupport::readFile(path.toStdString()); }
    // Folders are listed as well as files, so comparing with a single name covers both.
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }
};

// Decimal text may carry a sign and must fit in a signed 32-bit number. Hex text starts with $, x
// or 0x, takes no sign and is read as 32 raw bits: $FFFFFFFF is -1, and $80000008 is INT32_MIN +
// 8, while the decimal 2147483648 is refused.
TEST(IniInteger, Rules) {
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$FF", 255},
        {"x1f", 31},
        {"X1F", 31},
        {"0x0000FF", 255},
        {"0XdeF3fE", 0xDEF3FE},
        {"$FFFFFFFF", -1},
        {"$80000008", INT32_MIN + 8},
        {"$100000000", std::nullopt}, // nine digits
        {"-$FF", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"0xG1", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"yes", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcl::inifile::parseInteger(c.text), c.value) << c.text;
}

TEST_F(IniFile, ReadsAsTheProfileCallsDo) {
    // The text mixes both kinds of line end, blanks around names and values, a repeated key and a
    // repeated section, so that each rule below has a line to act on.
    put("Orphan=1\r\n"
        "; comment=9\r\n"
        "[Service]\r\n"
        "  Sound  =  2  \r\n"
        "CaptionSS=\xD1\xEB\xF3\xE6\xE1\xE0 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE9\r\n"
        "VisibleHistory=0\n" // LF only
        "ColorHistory=0x0000FF\r\n"
        "Bad=abc\r\n"
        "Empty=\r\n"
        "Dup=1\r\n"
        "dup=2\r\n"
        "[ service ]\r\n"
        "Late=1\r\n"
        "[\xCA\xEE\xEC\xEF]\r\n" // Cyrillic section name
        "\xC8\xEC\xFF=\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n"
        "[Other]\r\n"
        "Sound=0");
    TIniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    // Section and key names match in any letter case, and the blanks around key and value do not
    // count, so "  Sound  =  2  " reads as 2.
    EXPECT_EQ(ini.ReadInteger("service", "SOUND", 5), 2);
    EXPECT_TRUE(ini.ReadBool("Service", "Sound", false));
    // The bytes of the value are decoded from the Windows Cyrillic page, and blanks around the
    // names asked for are dropped too.
    EXPECT_EQ(ini.ReadString(" Service ", " CaptionSS", "-"), QString("Служба сообщений"));
    EXPECT_FALSE(ini.ReadBool("Service", " visiblehistory", true));
    EXPECT_EQ(ini.ReadInteger("Service", "ColorHistory", 0), 0xFF);
    EXPECT_EQ(ini.ReadInteger("Service", "Bad", 7), 7);
    // ReadBool falls back to the default for text that is no number, just as ReadInteger does.
    EXPECT_TRUE(ini.ReadBool("Service", "Bad", true));
    // A key with nothing after the equals sign exists, so its empty text wins over the default; as
    // a number it is unusable, and the next read gets its default.
    EXPECT_EQ(ini.ReadString("Service", "Empty", "def"), QString());
    EXPECT_EQ(ini.ReadInteger("Service", "Empty", 3), 3);
    EXPECT_EQ(ini.ReadInteger("Service", "Dup", 0), 1);  // first entry wins
    EXPECT_EQ(ini.ReadInteger("Service", "Late", 0), 0); // only the first section of a name
    EXPECT_EQ(ini.ReadString("Service", "Missing", "def"), QString("def"));
    EXPECT_EQ(ini.ReadString("Service", "; comment", "def"), QString("def"));
    // Lines above the first header belong to no section, and asking for an empty name does not
    // reach them.
    EXPECT_EQ(ini.ReadString("", "Orphan", "def"), QString("def"));
    // Cyrillic letters are folded here as well, unlike in the host lookup.
    EXPECT_EQ(ini.ReadString("кОмП", "иМЯ", "def"), QString("значение"));
    EXPECT_EQ(ini.ReadInteger("Other", "Sound", 1), 0); // last line without a line end
    // A file that does not exist reads like an empty one: the default comes back and nothing is
    // thrown.
    EXPECT_EQ(TIniFile(dir.filePath("none.ini")).ReadInteger("Service", "Sound", 9), 9);
}

TEST_F(IniFile, WritesKeepEveryOtherLine) {
    // A replaced line is written anew as key=value with the file's own spelling of the key, so "
    // sound = 1 " becomes "sound=0". A new key goes before the blank lines that end its section. A
    // new section gets one blank line above it, unless one is there already.
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* ident;
        const char* value;
        std::string after;
    } cases[] = {
        {"new file", "", "Protocols", "UsedIP", "0", "[Protocols]\r\nUsedIP=0\r\n"},
        {"replace in place, file's spelling kept",
         "; top\r\n[service]\r\n  sound = 1 \r\nX=1\n\r\n[Next]\r\nSound=1\r\n", "Service",
         " Sound", "0", "; top\r\n[service]\r\nsound=0\r\nX=1\n\r\n[Next]\r\nSound=1\r\n"},
        {"append key after the section's last line", "[A]\r\nK=1\r\n; note\r\n\r\n[B]\r\nK=2\r\n",
         "a", "New", "v", "[A]\r\nK=1\r\n; note\r\nNew=v\r\n\r\n[B]\r\nK=2\r\n"},
        {"append key to a section at the end without a line end", "[A]\r\nK=1", "A", "L", "2",
         "[A]\r\nK=1\r\nL=2\r\n"},
        {"append section", "[A]\r\nK=1\r\n", "B", "K", "2", "[A]\r\nK=1\r\n\r\n[B]\r\nK=2\r\n"},
        {"append section after a blank line", "[A]\r\nK=1\r\n\r\n", "B", "K", "2",
         "[A]\r\nK=1\r\n\r\n[B]\r\nK=2\r\n"},
        {"append section to a file without a line end", "[A]\nK=1", "B", "K", "2",
         "[A]\nK=1\r\n\r\n[B]\r\nK=2\r\n"},
        {"blanks around value dropped", "[A]\r\n", "A", "K", "  v w  ", "[A]\r\nK=v w\r\n"},
        {"Cyrillic value in the ANSI page", "", "Service", "CaptionSS", "Служба",
         "[Service]\r\nCaptionSS=\xD1\xEB\xF3\xE6\xE1\xE0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the last case's file makes an empty "before" mean that there is no file at all.
        QFile::remove(path);
        if (!c.before.empty())
            put(c.before);
        TIniFile ini(path);
        ini.WriteString(c.section, c.ident, QString::fromUtf8(c.value));
        EXPECT_EQ(bytes(), c.after);
        // Writing drops the blanks around a value, so the value read back is compared with the
        // trimmed one.
        EXPECT_EQ(ini.ReadString(c.section, c.ident, "?"), QString::fromUtf8(c.value).trimmed());
        EXPECT_EQ(entries(), QStringList{"Wispel.ini"}); // no temporary left behind
    }
}

TEST_F(IniFile, TypedWritesAndLongStrings) {
    TIniFile ini(path);
    // This is INT32_MIN + 8, the same number as $80000008 above; it is stored as signed decimal.
    ini.WriteInteger("S", "Color", -2147483640);
    ini.WriteBool("S", "On", true);
    ini.WriteBool("S", "Off", false);
    ini.WriteString("S", "Long", QString(3000, 'a'));
    EXPECT_EQ(ini.ReadInteger("S", "Color", 0), -2147483640);
    EXPECT_TRUE(ini.ReadBool("S", "On", false));
    EXPECT_FALSE(ini.ReadBool("S", "Off", true));
    // A read returns at most 2047 characters, so the rest of the 3000 is cut off.
    EXPECT_EQ(ini.ReadString("S", "Long", ""), QString(2047, 'a'));
    EXPECT_NE(bytes().find("Color=-2147483640\r\nOn=1\r\nOff=0\r\n"), std::string::npos);
}

TEST_F(IniFile, FailedWriteThrowsAndLeavesTheOldFile) {
    const std::string old = "[Service]\r\nSound=1\r\n";
    put(old);
    TIniFile ini(path);

    // The file system refuses to grow a file past the limit: the temporary
    // file cannot be written, for root too.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The old text has 20 bytes, so the limit is 28, while the new line alone needs 212.
    small.rlim_cur = old.size() + 8;
    // By default this signal ends the process. When it is ignored, the write fails with an error
    // instead, which the class can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // Stays empty if nothing is thrown, so the comparison below catches that case too.
    std::string message;
    try {
        ini.WriteString("Service", "CaptionSS", QString(200, 'x'));
    } catch (const vcl::EIniFileException& e) {
        message = e.what();
    }
    // The limit holds for the whole process, so it is lifted before the checks: a failure report
    // going to a log file could run into it as well.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The box names the file and says, in Russian, what the system answered.
    EXPECT_EQ(message, "Unable to write to " + path.toStdString() +
                           "\n\nНе удалось записать файл: файл слишком большой.");
    EXPECT_EQ(bytes(), old);
    EXPECT_EQ(entries(), QStringList{"Wispel.ini"});

    // A directory where the file should be.
    QString blocked = dir.filePath("blocked.ini");
    ASSERT_TRUE(QDir().mkdir(blocked));
    TIniFile onDir(blocked);
    // Reading from a path that is a directory gives the default; only a write reports the trouble.
    EXPECT_EQ(onDir.ReadInteger("Service", "Sound", 4), 4);
    try {
        onDir.WriteInteger("Service", "Sound", 1);
        ADD_FAILURE() << "no exception";
    } catch (const vcl::EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + blocked.toStdString() +
                      "\n\nНе удалось записать файл: на месте файла находится папка.");
    }
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

TEST_F(IniFile, GatheredWritesReplaceTheFileOnce) {
    const std::string old = "; kept\r\n[Service]\r\nSound=1\r\n";
    put(old);
    TIniFile ini(path);
    ini.BeginUpdate();
    ini.WriteBool("Service", "Sound", false);
    ini.WriteInteger("StateOnDisplay", "Left", 50);
    EXPECT_EQ(bytes(), old) << "nothing reaches the disk before EndUpdate";
    // Reads on the same object already see the gathered values, though the file still holds the
    // old text.
    EXPECT_EQ(ini.ReadInteger("StateOnDisplay", "Left", 0), 50);
    ini.EndUpdate();
    EXPECT_EQ(bytes(), "; kept\r\n[Service]\r\nSound=0\r\n\r\n[StateOnDisplay]\r\nLeft=50\r\n");

    // A failed replacement at the end leaves the old file whole.
    const std::string before = bytes();
    QString blockedDir = dir.filePath("gone");
    // The folder was never made. WriteBool only gathers and does not throw; the error comes out of
    // EndUpdate, where the file is written.
    TIniFile lost(blockedDir + "/Wispel.ini");
    lost.BeginUpdate();
    lost.WriteBool("Service", "Sound", true);
    EXPECT_THROW(lost.EndUpdate(), vcl::EIniFileException);
    EXPECT_EQ(bytes(), before);
}

TEST_F(IniFile, ANewFileTakesTheUmaskAReplacedOneKeepsItsMode) {
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    auto mode = [&] {
        struct stat st {};
        ::stat(path.toLocal8Bit().constData(), &st);
        return st.st_mode & 07777;
    };
    // A new file is asked for with 0666, and the umask 027 takes away group write and all rights
    // of others, which leaves 0640.
    const mode_t saved = ::umask(027);
    TIniFile(path).WriteBool("Service", "Sound", true);
    EXPECT_EQ(mode(), 0640u);
    ::chmod(path.toLocal8Bit().constData(), 0604);
    // The mode 0604 could not come out of this umask, so finding it afterwards proves it was
    // carried over from the old file.
    TIniFile(path).WriteBool("Service", "Sound", false);
    ::umask(saved);
    EXPECT_EQ(mode(), 0604u);
    EXPECT_EQ(entries(), QStringList{"Wispel.ini"});
}

TEST_F(IniFile, ReadsBetweenBeginReadAndEndReadComeFromOneRead) {
    put("[Service]\r\nSound=1\r\n");
    TIniFile ini(path);
    ini.BeginRead();
    // The file changes behind the object's back; the copy taken by BeginRead still has Sound=1 and
    // no Beep.
    put("[Service]\r\nSound=0\r\nBeep=1\r\n");
    EXPECT_TRUE(ini.ReadBool("Service", "Sound", false));
    EXPECT_EQ(ini.ReadInteger("Service", "Beep", 7), 7);
    // The write starts from the file as it is now, not from the copy, or it would undo the change
    // made outside. The result then becomes the copy, which is why Beep can be read from here on.
    ini.WriteInteger("Service", "Left", 5); // goes to the file and to the copy
    EXPECT_EQ(ini.ReadInteger("Service", "Left", 0), 5);
    EXPECT_TRUE(ini.ReadBool("Service", "Beep", false));
    EXPECT_EQ(bytes(), "[Service]\r\nSound=0\r\nBeep=1\r\nLeft=5\r\n");
    ini.EndRead();
    // After EndRead the object goes back to the disk, so this change is seen at once.
    put("[Service]\r\nSound=0\r\n");
    EXPECT_FALSE(ini.ReadBool("Service", "Sound", true));
}

TEST_F(IniFile, AnOversizedFileIsNeitherReadNorWrittenOver) {
    // Each read looks through the whole text: a file of megabytes would hold
    // the start up for seconds.
    std::string old = "[Service]\r\nSound=1\r\n[Junk]\r\n";
    // One comment line as long as the limit, added to the sections above it, takes the file past
    // the limit.
    old += std::string(vcl::MaxIniFileBytes, ';') + "\r\n";
    put(old);
    TIniFile ini(path);
    EXPECT_EQ(ini.BeginRead(), vcl::ReadState::TooLarge);
    // Sound stands at the very start of the file, yet the default comes back: an oversized file is
    // not read in part.
    EXPECT_EQ(ini.ReadInteger("Service", "Sound", 7), 7);
    ini.EndRead();
    EXPECT_EQ(ini.ReadInteger("Service", "Sound", 7), 7);
    EXPECT_THROW(ini.WriteBool("Service", "Sound", false), vcl::EIniFileException);
    // BeginUpdate itself throws, before values are gathered that could not be saved. Writing
    // without the old text would lose all the other lines.
    EXPECT_THROW(ini.BeginUpdate(), vcl::EIniFileException);
    EXPECT_EQ(bytes(), old);

    // At the limit it is still a settings file.
    std::string full = "[Service]\r\nSound=1\r\n";
    // The padding is a comment line without a line end that brings the file to exactly the limit,
    // which still counts as allowed.
    full.resize(vcl::MaxIniFileBytes, ';');
    put(full);
    EXPECT_EQ(ini.BeginRead(), vcl::ReadState::Read);
    EXPECT_EQ(ini.ReadInteger("Service", "Sound", 7), 1);
}

TEST_F(IniFile, AReadOnlyFileIsNotReplacedAWritableOneKeepsItsOwner) {
    const std::string old = "[Service]\r\nSound=1\r\n";
    put(old);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // No write permission at all: read-only for root too.
    ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    TIniFile ini(path);
    EXPECT_THROW(ini.WriteBool("Service", "Sound", false), vcl::EIniFileException);
    // The file can be read, so gathering begins normally and the refusal comes only when EndUpdate
    // goes to replace it.
    ini.BeginUpdate();
    ini.WriteBool("Service", "Sound", false);
    EXPECT_THROW(ini.EndUpdate(), vcl::EIniFileException);
    EXPECT_EQ(bytes(), old);
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(entries(), QStringList{"Wispel.ini"});

    // Root gives the new file the old one's owner and group.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
    ASSERT_EQ(::chown(name.constData(), owner, group), 0);
    // Gives the owner write permission back, without which the next write would be refused as
    // above.
    ASSERT_EQ(::chmod(name.constData(), 0640), 0);
    // Saving puts a new file in place of the old one. Made by root, it would belong to root if the
    // ids were not handed on.
    ini.WriteBool("Service", "Sound", false);
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(bytes(), "[Service]\r\nSound=0\r\n");
}

TEST_F(IniFile, AFileThatCannotBeReadIsNeverWrittenOver) {
    // Writable but not readable by the user who runs the check: nobody when
    // the tests run as root, who may read anything.
    const bool root = ::geteuid() == 0;
    const std::string old = "[Service]\r\nSound=1\r\n";
    put(old);
    const QByteArray name = QFile::encodeName(path);
    if (root) {
        // The folder changes hands as well: the other user must be able to enter it and create
        // files in it, so that the file's own mode is the only obstacle left.
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(name.constData(), 0200), 0);
    // Counts faults instead of using EXPECT, because a failure recorded in a forked child never
    // reaches the parent. The count fits in an exit status: at most 4, two for the reads and two
    // for the writes.
    auto check = [&] {
        TIniFile ini(path);
        int faults = 0;
        faults += ini.BeginRead() != vcl::ReadState::Denied;
        faults += ini.ReadInteger("Service", "Sound", 7) != 7;
        ini.EndRead();
        // Direct and gathered writes must both end in the same message, whichever call throws.
        for (bool gathered : {false, true}) {
            try {
                if (gathered)
                    ini.BeginUpdate();
                ini.WriteBool("Service", "Sound", false);
                if (gathered)
                    ini.EndUpdate();
                // Reached only if the write went through.
                ++faults;
            } catch (const vcl::EIniFileException& e) {
                faults += std::string(e.what()) !=
                          "Unable to write to " + path.toStdString() +
                              "\n\nНе удалось записать файл: нет права на чтение.";
            }
        }
        return faults;
    };
    if (!root) {
        EXPECT_EQ(check(), 0);
    } else {
        // Giving up root cannot be undone in a process, so a child does it and the remaining tests
        // keep their rights.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The group goes first, since after setuid the process may no longer change it. _exit runs
        // no destructors, so the child does not delete the temporary folder that the parent still
        // uses. The status 100 marks a failed change of user and cannot be mistaken for a count.
        if (child == 0)
            _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? check() : 100);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to read, so that is ruled out first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "faults seen as nobody";
    }
    ::chmod(name.constData(), 0600);
    // The mode was opened up just before, as an ordinary user could not read the file back under
    // 0200.
    EXPECT_EQ(bytes(), old);
    EXPECT_EQ(entries(), QStringList{"Wispel.ini"});
}

} // namespace
