// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window in a folder of its own, with a transport the test
// holds back and releases, so a send can be watched while it runs.
#pragma once

#include "form_controls.h"
#include "main_window/UWispel.h"

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace composetest {

// The sends the program made, each held until released.
class HeldTransport {
public:
    HeldTransport();
    ~HeldTransport();
    struct Send {
        bool netSend;
        QString target, text;
    };
    std::vector<Send> sends() const;
    std::size_t count() const;
    // Lets the oldest waiting send finish with the result.
    void release(bool ok);
    // Lets the waiting send of that text finish with the result.
    void release(const QString& text, bool ok);
    // Every later send finishes at once.
    void releaseAll(bool ok);

private:
    // Shared with the senders, which may outlive the test's object briefly.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Send> sends;
        std::vector<std::optional<bool>> results; // per send, once released
        bool all = false, allResult = true, gone = false;
        bool send(bool netSend, const QString& target, const QString& text);
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();
};

// The receive worker of the 9x family holds \\.\mailslot\messngr: asked of
// the mailslots themselves, not of the worker's handle, which its thread
// writes.
bool receiveMailslotOpen();

class Form {
public:
    // ini: lines of the [Service] section; hosts: lines of wispel.hst.
    Form(const QStringList& ini, const QStringList& hosts);
    ~Form();
    TfWispel* operator->() const { return form; }
    TfWispel* form = nullptr;
    HeldTransport transport;

private:
    QTemporaryDir dir_;
};

inline FormControls ui(const Form& f) {
    return FormControls(*f.form);
}

} // namespace composetest
