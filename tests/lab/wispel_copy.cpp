// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/wispel_copy.h"

#include "winapi/codepage.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

namespace {

// The text is converted from UTF-8 to the ANSI code page first, so Cyrillic host names reach the
// file in that encoding. The stream is a temporary that closes at the end of the statement, so the
// file is complete before the program is started.
void writeAnsi(const std::string& path, const std::string& utf8) {
    std::ofstream(path, std::ios::binary) << codepage::fromUtf8(utf8, codepage::Page::Ansi);
}

// The last line gets its ending too, and an empty list gives an empty string, hence an empty hosts
// file.
std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// Returns a connected descriptor that the caller must close, or -1. Failure is normal while the
// program is still starting, so the constructor calls this repeatedly.
int connectTo(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

} // namespace

WispelCopy::WispelCopy(const lab::Lab& lab, const lab::Host& host, const std::string& program,
                       CopyOptions options)
    : options_(std::move(options)) {
    // Name and family together must be unique among the live copies of one lab: TREEF with nt gets
    // wispel-TREEF-nt, and a second such copy would wipe the first one's folder.
    dir_ = lab.runDir() + "/wispel-" + options_.name + "-" + options_.family;
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/ctl");
    fs::create_directories(dir_ + "/run");
    // create_directories leaves the mode to the umask, while a runtime directory has to be
    // accessible to its owner alone.
    chmod((dir_ + "/ctl").c_str(), 0700);
    chmod((dir_ + "/run").c_str(), 0700);
    // The program keeps its files beside its executable: each copy has its own.
    fs::copy_file(program, dir_ + "/wispel");
    fs::permissions(dir_ + "/wispel", fs::perms::owner_all);
    // Its browse helper is looked for beside it.
    const fs::path helper = fs::path(program).parent_path() / "wispel-smbbrowse";
    if (fs::exists(helper))
        fs::create_symlink(helper, dir_ + "/wispel-smbbrowse");
    // The caller's lines follow straight after MinimizeX, so they belong to [Service] until they
    // open another section. They need their own CRLF between them; only the final one is added
    // here.
    writeAnsi(dir_ + "/Wispel.ini",
              crlf({"[Service]", "Sound=0", "Unwrap=0", "MinimizeX=0"}) + options_.ini + "\r\n");
    writeAnsi(dir_ + "/wispel.hst", crlf(options_.hosts));

    const std::string socket = dir_ + "/ctl/control";
    lab::Args env = {"QT_QPA_PLATFORM=offscreen",
                     "WISPEL_COMPUTERNAME=" + options_.name,
                     "WISPEL_WORKGROUP=" + options_.workgroup,
                     "WISPEL_WINDOWS_FAMILY=" + options_.family,
                     "WISPEL_TEST_CONTROL=" + socket,
                     "XDG_RUNTIME_DIR=" + dir_ + "/run",
                     "HOME=" + dir_};
    env.insert(env.end(), options_.env.begin(), options_.env.end()); // later ones win
    process_ = lab.spawn(host, {dir_ + "/wispel"}, env,
                         "wispel-" + options_.name + "-" + options_.family + ".log");
    // The socket appears only once the program has created it. A program that ends early stops the
    // wait before the 20 seconds are up.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         fd_ < 0 && std::chrono::steady_clock::now() < until && process_->running();) {
        fd_ = connectTo(socket);
        if (fd_ < 0)
            std::this_thread::sleep_for(50ms);
    }
    // A connection alone does not show that commands are handled, so a ping must succeed.
    // Otherwise fd_ goes back to -1 and ready() reports the failure, as the constructor does not
    // throw for it.
    if (fd_ >= 0 && !command({{"cmd", "ping"}})["ok"].toBool()) {
        close(fd_);
        fd_ = -1;
    }
}

WispelCopy::~WispelCopy() {
    if (fd_ >= 0)
        close(fd_);
}

std::string WispelCopy::log() const {
    return process_ ? process_->output() : std::string();
}

// Requests and replies are one line of JSON each, paired by order alone, so commands must not
// overlap.
QJsonObject WispelCopy::command(const QJsonObject& cmd) {
    if (fd_ < 0)
        return {{"ok", false}, {"error", "not connected"}};
    const QByteArray line = QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n';
    // Without MSG_NOSIGNAL, a program that has gone would kill the test binary with SIGPIPE
    // instead of giving an error reply.
    if (::send(fd_, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return {{"ok", false}, {"error", "send failed"}};
    // One deadline covers the whole reply, however many pieces it arrives in.
    auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        // Bytes after the newline stay for the next call: with {"ok":true} and a newline buffered,
        // nl is 11 and 12 bytes are erased. A line that is not a JSON object yields an empty
        // reply, which callers read as not ok.
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            QJsonObject reply =
                QJsonDocument::fromJson(QByteArray::fromStdString(buffer_.substr(0, nl))).object();
            buffer_.erase(0, nl + 1);
            return reply;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The time left is tested first because poll takes a negative timeout as waiting forever.
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return {{"ok", false}, {"error", "no answer"}};
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return {{"ok", false}, {"error", "connection closed"}};
        buffer_.append(chunk, std::size_t(n));
    }
}

bool WispelCopy::set(const QString& target, const QString& text) {
    return command({{"cmd", "set"}, {"target", target}, {"text", text}})["ok"].toBool();
}

bool WispelCopy::key(const QString& target, const QString& key, const QStringList& mods,
                     long long* at) {
    QJsonObject reply = command({{"cmd", "key"},
                                 {"target", target},
                                 {"key", key},
                                 {"mods", QJsonArray::fromStringList(mods)}});
    // A reply without a time stores 0.
    if (at)
        *at = reply["at"].toInteger();
    return reply["ok"].toBool();
}

bool WispelCopy::sendMessage(const QString& to, const QString& text, long long* at) {
    // The first step that fails ends the chain, so Ctrl+Enter is not pressed over an old recipient
    // or text, and at is then left untouched.
    return set("cbHost", to) && set("mMsg", text) && key("mMsg", "Return", {"ctrl"}, at);
}

std::vector<Row> WispelCopy::history() {
    std::vector<Row> rows;
    // A failed command has no rows, so it looks the same as an empty history.
    for (const QJsonValue& v : command({{"cmd", "history"}})["rows"].toArray()) {
        QJsonObject o = v.toObject();
        rows.push_back({o["status"].toInt(), o["peer"].toString(), o["text"].toString(),
                        o["at"].toInteger(), o["doneAt"].toInteger(), o["tip"].toString()});
    }
    return rows;
}

std::vector<Row> WispelCopy::waitHistory(const std::function<bool(const std::vector<Row>&)>& done,
                                         std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<Row> rows = history();
        // The history is read at least once, even with a zero timeout. The result may not satisfy
        // done, so callers have to test it again.
        if (done(rows) || std::chrono::steady_clock::now() >= until)
            return rows;
        std::this_thread::sleep_for(50ms);
    }
}

bool WispelCopy::quit(std::chrono::milliseconds timeout) {
    // The reply is ignored, since the program may end before answering; only the end of the
    // process counts.
    command({{"cmd", "quit"}});
    for (auto until = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < until;) {
        if (!process_->running())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

int countRows(const std::vector<Row>& rows, int status, const QString& text) {
    int n = 0;
    // With one Delivered and one Failed row ending in the text, -1 counts 2 and Delivered counts
    // 1.
    for (const Row& r : rows)
        n += (status < 0 || r.status == status) && r.text.endsWith(text);
    return n;
}

// Unlike in countRows, a status of -1 is no wildcard here.
bool hasRow(const std::vector<Row>& rows, int status, const QString& peer, const QString& text) {
    for (const Row& r : rows)
        if (r.status == status && r.peer.compare(peer, Qt::CaseInsensitive) == 0 &&
            r.text.endsWith(text))
            return true;
    return false;
}

std::string dump(const std::vector<Row>& rows) {
    std::string s;
    for (const Row& r : rows)
        s += std::to_string(r.status) + " " + r.peer.toStdString() + " | " + r.text.toStdString() +
             "\n";
    return s;
}

void expectExchange(WispelCopy& from, WispelCopy& to, const QString& recipient,
                    const QString& text) {
    using namespace std::chrono_literals;
    // A fatal failure leaves only this function, and the caller's test goes on. The text should be
    // new to both histories, as an earlier row with the same ending would satisfy the waits.
    ASSERT_TRUE(from.sendMessage(recipient, text)) << from.log();
    auto sent = from.waitHistory(
        [&](const std::vector<Row>& rows) { return hasRow(rows, Delivered, recipient, text); },
        15s);
    // Not fatal, so the receiving side is still checked and the output shows which end failed.
    EXPECT_TRUE(hasRow(sent, Delivered, recipient, text)) << dump(sent) << from.log();
    const QString sender = QString::fromStdString(from.name());
    auto got = to.waitHistory(
        [&](const std::vector<Row>& rows) { return hasRow(rows, Incoming, sender, text); }, 10s);
    EXPECT_TRUE(hasRow(got, Incoming, sender, text)) << dump(got) << to.log();
}

} // namespace e2e
