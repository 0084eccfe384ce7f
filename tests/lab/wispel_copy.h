// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of the real wispel program running in a lab host, driven through
// its test control socket: its own folder (settings, hosts), computer name,
// workgroup and Windows family.
#pragma once

#include "lab/lab.h"
#include "core/History.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// Row statuses, as the copy's history keeps them.
inline constexpr int Delivered = glyphIndex(StatusDelivered), Failed = glyphIndex(StatusFailed),
                     InProgress = glyphIndex(StatusInProgress),
                     Incoming = glyphIndex(StatusIncoming);

struct Row {
    int status = -1; // one of the statuses above
    QString peer;
    QString text;
    long long at = 0;     // CLOCK_MONOTONIC ns when the row was filled
    long long doneAt = 0; // when a sent row got its delivery mark, else 0
    QString tip;          // the row's tooltip: why a failed send failed
};

struct CopyOptions {
    std::string name; // computer name
    std::string workgroup;
    std::string family = "nt";      // nt or 9x
    std::string ini;                // extra lines of Wispel.ini (the [Service] section is open)
    std::vector<std::string> hosts; // lines of wispel.hst
    std::vector<std::string> env;   // more NAME=value (e.g. another QT_QPA_PLATFORM)
};

class WispelCopy {
public:
    // program: the built wispel executable.
    WispelCopy(const lab::Lab& lab, const lab::Host& host, const std::string& program,
               CopyOptions options);
    ~WispelCopy();
    WispelCopy(const WispelCopy&) = delete;
    WispelCopy& operator=(const WispelCopy&) = delete;

    bool ready() const { return fd_ >= 0; }
    // The program's folder: its executable, settings and hosts file.
    const std::string& dir() const { return dir_; }
    // The wait status after quit() returned true.
    int waitStatus() const { return process_->waitStatus(); }
    const std::string& name() const { return options_.name; }
    pid_t pid() const { return process_->pid(); }
    std::string log() const;

    // One command; the reply ({"ok":false,...} when the copy does not answer).
    QJsonObject command(const QJsonObject& cmd);
    bool set(const QString& target, const QString& text);
    // at: CLOCK_MONOTONIC ns just before the key reached the control.
    bool key(const QString& target, const QString& key, const QStringList& mods = {},
             long long* at = nullptr);
    // Recipient and text set, then Ctrl+Enter in the input box.
    bool sendMessage(const QString& to, const QString& text, long long* at = nullptr);
    std::vector<Row> history();
    // The history once `done` holds for it, or the last one after the timeout.
    std::vector<Row> waitHistory(const std::function<bool(const std::vector<Row>&)>& done,
                                 std::chrono::milliseconds timeout);
    // Ends the copy as the user would ("Выход"); true when it ended in time.
    bool quit(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    CopyOptions options_;
    std::string dir_;
    std::unique_ptr<lab::Process> process_;
    int fd_ = -1;
    std::string buffer_;
};

// Rows with the given status (-1: any) whose text ends with `text`.
int countRows(const std::vector<Row>& rows, int status, const QString& text);

// Whether a row of the status with `peer` (letter case aside) ends with `text`.
bool hasRow(const std::vector<Row>& rows, int status, const QString& peer, const QString& text);

// The rows one a line (status, peer, text), for a failure's message.
std::string dump(const std::vector<Row>& rows);

// `from` sends `text` to `recipient`: its row turns delivered, and `to` shows
// the text as coming from `from`'s computer name.
void expectExchange(WispelCopy& from, WispelCopy& to, const QString& recipient,
                    const QString& text);

} // namespace e2e
