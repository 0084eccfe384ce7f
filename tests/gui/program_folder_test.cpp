// SPDX-License-Identifier: GPL-3.0-or-later
// Where a real copy of the program keeps its files: its own folder, also one
// named in Cyrillic, the per-user folder when it may not write its own, and
// the files it may not read or write. The copy runs as an ordinary user
// (nobody when the tests run as root, who may read and write anything) and
// off the network, in a namespace of its own.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;

bool root() {
    return ::geteuid() == 0;
}

// Files as the program writes them, so a save gives the same bytes.
const QByteArray kHosts = "PC1;;1;00000000;2;;\r\nPC2;192.168.0.2;1;000000FF;2;Boss;\r\n";
const QByteArray kIni = "[Hosts]\r\nLastUsed=1\r\n[Service]\r\nSound=0\r\n";

struct FileState {
    QByteArray bytes;
    uid_t owner = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
    *os << "owner " << s.owner << ", mode " << std::oct << s.mode << std::dec << ", bytes \""
        << s.bytes.toStdString() << '"';
}

FileState stateOf(const QString& path) {
    FileState s;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        s.bytes = f.readAll();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.owner = st.st_uid;
        s.mode = st.st_mode & 07777;
    }
    return s;
}

// A running copy of the program, driven through its test control socket.
class Copy {
public:
    ~Copy() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(5000);
        }
    }

    QJsonObject command(const QJsonObject& cmd) {
        socket.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
        QElapsedTimer t;
        t.start();
        while (!socket.canReadLine() && t.elapsed() < 10000)
            socket.waitForReadyRead(100);
        return QJsonDocument::fromJson(socket.readLine()).object();
    }
    std::string text(const QString& control) {
        return command({{"cmd", "get"}, {"target", control}})["text"].toString().toStdString();
    }
    // "caption: text" of each open message box, once at least `count` are open
    // (or after 10 s).
    std::vector<std::string> boxes(int count = 0) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            std::vector<std::string> texts;
            for (const QJsonValue& box : command({{"cmd", "boxes"}})["boxes"].toArray())
                texts.push_back(
                    (box["title"].toString() + ": " + box["text"].toString()).toStdString());
            if (int(texts.size()) >= count || t.elapsed() > 10000)
                return texts;
            QTest::qWait(50);
        }
    }
    QString currentFolder() const {
        return QFileInfo(QString("/proc/%1/cwd").arg(process.processId())).symLinkTarget();
    }
    // Ends it as "Выход" does; true when it ended by itself, with status 0.
    bool quit() {
        command({{"cmd", "quit"}});
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QProcess process;
    QLocalSocket socket;
};

class ProgramFolder : public testing::Test {
protected:
    QTemporaryDir top;
    // When set, the copy sees a full file system there (in a mount namespace
    // of its own) that holds what fullSeed held, and its stderr is kept for
    // the test.
    QString fullFolder, fullSeed;
    uid_t user = root() ? kNobody : ::geteuid();
    gid_t group = root() ? kNobody : ::getegid();
    QString home;

    void SetUp() override {
        ASSERT_TRUE(top.isValid());
        ::chmod(QFile::encodeName(top.path()).constData(), 0755);
        home = folder("home", user);
    }

    // A folder of the test (and its parents below top), open to everybody to
    // pass, owned by owner.
    QString folder(const QString& relative, uid_t owner, mode_t mode = 0755) {
        const QString path = top.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        for (QString p = path; p != top.path(); p = QFileInfo(p).path()) {
            const QByteArray name = QFile::encodeName(p);
            EXPECT_EQ(::chown(name.constData(), owner, owner == user ? group : 0), 0);
            EXPECT_EQ(::chmod(name.constData(), p == path ? mode : 0755), 0);
        }
        return path;
    }

    void put(const QString& path, const QByteArray& bytes, uid_t owner, mode_t mode) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chown(name.constData(), owner, owner == user ? group : 0), 0);
        ASSERT_EQ(::chmod(name.constData(), mode), 0);
    }

    QString perUser(const QString& name) const { return home + "/.config/wispel/" + name; }

    // The folder's entries beside the program and the given files: what a
    // failed replacement would leave behind.
    static std::string others(const QString& dir, const QStringList& known) {
        QStringList rest = QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        rest.removeAll("wispel");
        for (const QString& name : known)
            rest.removeAll(name);
        return rest.join(", ").toStdString();
    }

    // Starts a copy of the program placed in dir, as the test's user, with
    // XDG_CONFIG_HOME (default ~/.config) and working folder (default the
    // test's) when given, and more NAME=value settings of the environment.
    std::unique_ptr<Copy> start(const QString& dir, const QString& configHome = {},
                                const QString& workingFolder = {},
                                const QStringList& extraEnv = {}) {
        auto copy = std::make_unique<Copy>();
        const QString program = dir + "/wispel";
        if (!QFile::copy(QStringLiteral(WISPEL_BINARY_DIR "/wispel"), program)) {
            ADD_FAILURE() << "no copy of the program in " << dir.toStdString();
            return copy;
        }
        const QString run = folder("run", user, 0700);
        const QString control = folder("control", user, 0700) + "/socket";
        QStringList command{"unshare", root() ? "--net" : "-rn"};
        if (!fullFolder.isEmpty()) {
            EXPECT_TRUE(QDir().mkpath(fullFolder));
            command << "--mount"
                    << "sh"
                    << "-c"
                    << QString("mount -t tmpfs -o size=64k tmpfs \"$0\" && cp -R \"$1/.\" \"$0/\" "
                               "&& chown -R %1:%2 \"$0\" && { head -c 1048576 /dev/zero "
                               ">\"$0/filler\" 2>/dev/null; shift; exec \"$@\"; }")
                           .arg(user)
                           .arg(group)
                    << fullFolder << fullSeed;
        }
        if (root())
            command << "setpriv" << QString("--reuid=%1").arg(user)
                    << QString("--regid=%1").arg(group) << "--clear-groups";
        command << program;
        if (QProcess::execute(command.first(), command.mid(1, 1) + QStringList{"true"}) != 0) {
            ADD_FAILURE() << "needs a network namespace of its own (root or user namespaces)";
            return copy;
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? home + "/.config" : configHome);
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("WISPEL_TEST_CONTROL", control);
        env.insert("WISPEL_COMPUTERNAME", "FOLDERTEST");
        // Ports an ordinary user may bind; nobody else is in the namespace.
        env.insert("WISPEL_NBT_NAME_PORT", "40137");
        env.insert("WISPEL_NBT_DGRAM_PORT", "40138");
        env.insert("WISPEL_NBT_SESSION_PORT", "40139");
        for (const QString& kv : extraEnv)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        copy->process.setProcessEnvironment(env);
        if (!workingFolder.isEmpty())
            copy->process.setWorkingDirectory(workingFolder);
        copy->process.setProcessChannelMode(fullFolder.isEmpty() ? QProcess::ForwardedErrorChannel
                                                                 : QProcess::SeparateChannels);
        copy->process.start(command.first(), command.mid(1));
        EXPECT_TRUE(copy->process.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && copy->process.state() == QProcess::Running) {
            copy->socket.connectToServer(control);
            if (copy->socket.waitForConnected(200))
                break;
            QTest::qWait(100);
        }
        EXPECT_EQ(copy->socket.state(), QLocalSocket::ConnectedState) << "the copy never answered";
        return copy;
    }

    // A copy started in dir says once, for each of its two files, that it
    // cannot read it (why), starts with no hosts, closes, and leaves both
    // files exactly as they were.
    void expectFilesLeftAlone(const QString& dir, const std::string& why) {
        const FileState hosts = stateOf(dir + "/wispel.hst"), ini = stateOf(dir + "/Wispel.ini");
        auto copy = start(dir);
        const std::vector<std::string> boxes = copy->boxes(2);
        ASSERT_EQ(boxes.size(), 2u);
        for (const char* name : {"wispel.hst", "Wispel.ini"}) {
            SCOPED_TRACE(name);
            const std::string path = (dir + "/" + name).toStdString();
            auto box = std::find_if(boxes.begin(), boxes.end(),
                                    [&](const std::string& b) { return b.find(path) != b.npos; });
            ASSERT_NE(box, boxes.end());
            EXPECT_EQ(*box, "Error: Не удалось прочитать файл " + path + ": " + why +
                                ".\nWispel оставит этот файл как есть и не "
                                "будет сохранять в него изменения.");
        }
        EXPECT_EQ(copy->text("cbHost"), "");
        EXPECT_TRUE(copy->quit()) << "the close must complete";

        EXPECT_EQ(stateOf(dir + "/wispel.hst"), hosts);
        EXPECT_EQ(stateOf(dir + "/Wispel.ini"), ini);
    }
};

TEST_F(ProgramFolder, ACyrillicFolderIsTheProgramsAndAFolderTheCodePageCannotNameIsNot) {
    struct Case {
        QString folder;
        bool ownFolder; // the files beside the program are read and written
    };
    // CP1251 holds Cyrillic letters but no accented Latin ones.
    for (const Case& c : {Case{"Загрузки/wispel", true}, Case{"Téléchargements/wispel", false}}) {
        SCOPED_TRACE(c.folder.toStdString());
        QDir(home).removeRecursively();
        home = folder("home", user);
        const QString dir = folder(c.folder, user);
        put(dir + "/Wispel.ini", kIni, user, 0644);
        put(dir + "/wispel.hst", kHosts, user, 0644);
        const FileState shipped = stateOf(dir + "/Wispel.ini");

        auto copy = start(dir);
        EXPECT_EQ(copy->text("cbHost"), c.ownFolder ? "PC2" : "");
        EXPECT_EQ(copy->currentFolder(), c.ownFolder ? dir : home + "/.config/wispel");
        EXPECT_TRUE(copy->quit());

        const QByteArray written =
            stateOf(c.ownFolder ? dir + "/Wispel.ini" : perUser("Wispel.ini")).bytes;
        EXPECT_TRUE(written.contains("[StateOnDisplay]")) << written.toStdString();
        EXPECT_EQ(written.contains("Sound=0"), c.ownFolder);
        EXPECT_EQ(QFile::exists(perUser("Wispel.ini")), !c.ownFolder);
        if (!c.ownFolder)
            EXPECT_EQ(stateOf(dir + "/Wispel.ini"), shipped);
        EXPECT_EQ(stateOf(dir + "/wispel.hst").bytes, kHosts);
    }
}

TEST_F(ProgramFolder, TheFilesPerUserGoUnderAnAbsoluteConfigHomeOnly) {
    // The code page cannot name its own folder: the files go per user.
    const QString dir = folder("Téléchargements/wispel", user);
    const QString work = folder("work", user);
    const QString absolute = top.filePath("xdg");
    struct Case {
        QString configHome;
        QString files; // where the program keeps them
    } cases[] = {
        {absolute, absolute + "/wispel"},
        {"relative/config", home + "/.config/wispel"},
        {"./config", home + "/.config/wispel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configHome.toStdString());
        QDir(home + "/.config").removeRecursively();
        QDir(absolute).removeRecursively();
        QFile::remove(dir + "/wispel");
        folder("xdg", user);
        auto copy = start(dir, c.configHome, work);
        EXPECT_TRUE(copy->quit());
        EXPECT_TRUE(QFile::exists(c.files + "/Wispel.ini"));
        // A relative one would name a folder below wherever it was started.
        EXPECT_EQ(others(work, {}), "");
        EXPECT_EQ(others(dir, {}), "");
    }
}

TEST_F(ProgramFolder, AFolderItMayNotWriteKeepsTheFilesPerUserStartingFromTheShippedOnes) {
    if (!root())
        GTEST_SKIP() << "needs root: the program's folder must belong to another user";
    const QString dir = folder("opt/wispel", 0);
    put(dir + "/Wispel.ini", kIni, 0, 0644);
    put(dir + "/wispel.hst", kHosts, 0, 0644);
    const FileState ini = stateOf(dir + "/Wispel.ini"), hosts = stateOf(dir + "/wispel.hst");

    auto copy = start(dir);
    EXPECT_EQ(copy->text("cbHost"), "PC2");
    EXPECT_EQ(copy->currentFolder(), dir) << "where the program finds what it ships";
    EXPECT_TRUE(copy->quit());

    const QByteArray settings = stateOf(perUser("Wispel.ini")).bytes;
    EXPECT_TRUE(settings.contains("LastUsed=1")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("Sound=0"));
    EXPECT_EQ(stateOf(perUser("wispel.hst")).bytes, kHosts);
    EXPECT_EQ(stateOf(dir + "/Wispel.ini"), ini);
    EXPECT_EQ(stateOf(dir + "/wispel.hst"), hosts);
    EXPECT_EQ(others(dir, {"Wispel.ini", "wispel.hst"}), "");
}

TEST_F(ProgramFolder, FilesItCannotReadAreLeftAloneAndTheCloseCompletes) {
    if (!root())
        GTEST_SKIP() << "needs root: the files must belong to another user";
    const QString dir = folder("wispel", user);
    put(dir + "/wispel.hst", kHosts, 0, 0600);
    put(dir + "/Wispel.ini", kIni, 0, 0600);
    expectFilesLeftAlone(dir, "нет права на чтение");
    EXPECT_EQ(others(dir, {"Wispel.ini", "wispel.hst", "Wispel.nwk"}), "");
}

TEST_F(ProgramFolder, OversizedFilesAreLeftAloneAndTheCloseCompletes) {
    // Foreign or damaged: not loaded, and no save replaces them with the
    // little the program would know.
    const QString dir = folder("wispel", user);
    put(dir + "/wispel.hst", kHosts + QByteArray(3 << 20, ';'), user, 0644);
    put(dir + "/Wispel.ini", kIni + QByteArray(2 << 20, ';'), user, 0644);
    expectFilesLeftAlone(dir, "файл слишком большой");
}

TEST_F(ProgramFolder, AReadOnlyFileIsNotReplacedItsSaveSaysWhyAndATerminationThenEnds) {
    const QString dir = folder("wispel", user);
    put(dir + "/Wispel.ini", kIni, user, 0444);
    const FileState ini = stateOf(dir + "/Wispel.ini");

    auto copy = start(dir);
    EXPECT_TRUE(copy->boxes().empty());
    copy->command({{"cmd", "quit"}});
    EXPECT_EQ(copy->boxes(1),
              std::vector<std::string>{"Error: Unable to write to " +
                                       (dir + "/Wispel.ini").toStdString() +
                                       "\n\nНе удалось записать файл: файл только для чтения."});
    EXPECT_FALSE(copy->process.waitForFinished(500)) << "the close must not complete";
    // The user was told; a request from outside now ends the program.
    ::kill(pid_t(copy->process.processId()), SIGTERM);
    EXPECT_TRUE(copy->process.waitForFinished(15000));
    EXPECT_EQ(copy->process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy->process.exitCode(), 0);

    EXPECT_EQ(stateOf(dir + "/Wispel.ini"), ini);
    EXPECT_EQ(stateOf(dir + "/wispel.hst").bytes, "") << "the hosts are saved all the same";
    EXPECT_EQ(others(dir, {"Wispel.ini", "wispel.hst", "Wispel.nwk"}), "");
}

TEST_F(ProgramFolder, OnAFullDiskTheBoxSaysSoAndTheSecondTerminationEndsTheProgram) {
    if (!root())
        GTEST_SKIP() << "needs root: a full file system of the test's own";
    // An installed program keeps its files per user; that folder lies on a
    // tiny file system that is full.
    const QString dir = folder("usr/bin", 0);
    folder("usr/share/wispel", 0);
    fullSeed = folder("seed/wispel", 0);
    put(fullSeed + "/wispel.hst", kHosts, 0, 0644);
    // No scan: the tree stays as it was read (an empty one would free room).
    put(fullSeed + "/Wispel.ini", kIni + "[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n", 0,
        0644);
    put(fullSeed + "/Wispel.nwk", "Microsoft Windows Network\r\n\tWORKGROUP\r\n", 0, 0644);
    fullSeed = QFileInfo(fullSeed).path();
    fullFolder = home + "/.config";
    auto copy = start(dir);
    EXPECT_EQ(copy->text("cbHost"), "PC2") << "the hosts on the full disk are read";
    const std::string files = (fullFolder + "/wispel/").toStdString();
    EXPECT_TRUE(copy->boxes().empty());

    ::kill(pid_t(copy->process.processId()), SIGTERM);
    EXPECT_EQ(copy->boxes(1),
              std::vector<std::string>{"Error: Unable to write to " + files +
                                       "Wispel.ini\n\nНе удалось записать файл: нет места на "
                                       "диске."});
    EXPECT_FALSE(copy->process.waitForFinished(500)) << "the first request keeps the rule";

    ::kill(pid_t(copy->process.processId()), SIGTERM);
    ASSERT_TRUE(copy->process.waitForFinished(15000)) << "the second request must end it";
    EXPECT_EQ(copy->process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy->process.exitCode(), 0);
    // Every file was tried again; the session's log says why each failed.
    const std::string told = copy->process.readAllStandardError().toStdString();
    for (const std::string& line : {"wispel: Unable to write to " + files + "Wispel.ini",
                                    "wispel: Unable to write to " + files + "wispel.hst",
                                    "wispel: Не удалось сохранить сетевое окружение в файл " +
                                        files + "Wispel.nwk: нет места на диске."})
        EXPECT_NE(told.find(line), std::string::npos) << line << "\nin:\n" << told;
}

} // namespace

// An ordinary user without the right to bind the NetBIOS ports sees why
// nothing arrives, and what mends it, in the window itself.
TEST_F(ProgramFolder, APortItMayNotBindIsShownInTheWindowWithTheRemedy) {
    const QString dir = folder("prog", user);
    // the bind helper beside it, without the right it would need
    ASSERT_TRUE(QFile::copy(QStringLiteral(WISPEL_BINARY_DIR "/wispel-nbtbind"),
                            dir + "/wispel-nbtbind"));
    auto copy = start(dir, {}, {},
                      {"WISPEL_NBT_NAME_PORT=137", "WISPEL_NBT_DGRAM_PORT=138",
                       "WISPEL_NBT_SESSION_PORT=139"});
    QJsonArray lines;
    QElapsedTimer t;
    t.start();
    while (lines.isEmpty() && t.elapsed() < 10000) {
        lines = copy->command({{"cmd", "notices"}})["lines"].toArray();
        QTest::qWait(50);
    }
    ASSERT_EQ(lines.size(), 1);
    const std::string line = lines[0].toString().toStdString();
    EXPECT_NE(line.find("нет права открыть порты 137/UDP, 138/UDP, 139/TCP"), line.npos) << line;
    EXPECT_NE(line.find("sudo setcap cap_net_bind_service=+ep " + dir.toStdString() +
                        "/wispel-nbtbind"),
              line.npos)
        << line;
    EXPECT_TRUE(copy->quit());
}
