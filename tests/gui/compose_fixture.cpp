// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/compose_fixture.h"

#include "transport/UMsgGet.h"
#include "transport/UMsgSend.h"
#include "transport/UTHread.h"
#include "vcl/Thread.h"
#include "winapi/codepage.h"
#include "winapi/kernel32.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace composetest {

HeldTransport::HeldTransport() {
    // The lambdas hold their own reference to the state, so a sender still blocked in send keeps
    // the lock and the lists alive after this object is gone.
    std::shared_ptr<State> s = s_;
    SendTransports() = {[s](const QString& t, const QString& x) { return s->send(true, t, x); },
                        [s](const QString& t, const QString& x) { return s->send(false, t, x); }};
}

HeldTransport::~HeldTransport() {
    {
        std::lock_guard guard(s_->lock);
        // Set under the lock, so a sender cannot check the flag just before the change and then
        // sleep through the notification.
        s_->gone = true;
    }
    s_->changed.notify_all();
    SendTransports() = {SendNetMessage, SendMailslotMessage};
}

// Runs on the sender's thread and blocks it until the test decides. The entries of sends and
// results share an index, so both are appended under the same lock.
bool HeldTransport::State::send(bool netSend, const QString& target, const QString& text) {
    std::unique_lock guard(lock);
    const std::size_t mine = sends.size();
    sends.push_back({netSend, target, text});
    results.emplace_back();
    // Looks the result up by index on each wake-up, since later sends may move the vector's
    // elements.
    changed.wait(guard, [&] { return gone || all || results[mine].has_value(); });
    if (results[mine])
        return *results[mine];
    // A send's own result wins; without one, the destructor's flag makes it fail even after
    // releaseAll(true).
    return !gone && allResult;
}

std::vector<HeldTransport::Send> HeldTransport::sends() const {
    std::lock_guard guard(s_->lock);
    return s_->sends;
}

std::size_t HeldTransport::count() const {
    std::lock_guard guard(s_->lock);
    return s_->sends.size();
}

void HeldTransport::release(bool ok) {
    {
        std::lock_guard guard(s_->lock);
        for (auto& r : s_->results)
            if (!r) {
                r = ok;
                break;
            }
    }
    s_->changed.notify_all();
}

void HeldTransport::release(const QString& text, bool ok) {
    {
        std::lock_guard guard(s_->lock);
        for (std::size_t i = 0; i < s_->sends.size(); ++i)
            if (!s_->results[i] && s_->sends[i].text == text) {
                s_->results[i] = ok;
                break;
            }
    }
    s_->changed.notify_all();
}

void HeldTransport::releaseAll(bool ok) {
    {
        std::lock_guard guard(s_->lock);
        s_->all = true;
        s_->allResult = ok;
    }
    s_->changed.notify_all();
}

namespace {
void writeAnsi(const QString& path, const QStringList& lines) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const std::string utf8 = lines.join("\r\n").toStdString() + "\r\n";
    f.write(QByteArray::fromStdString(codepage::fromUtf8(utf8, codepage::Page::Ansi)));
}
} // namespace

Form::Form(const QStringList& ini, const QStringList& hosts) {
    vcl::ResetMainWindowGone();
    // Both files must exist before the window is constructed. The test's lines come after the
    // defaults, within the same section.
    writeAnsi(dir_.filePath("Wispel.ini"),
              QStringList{"[Service]", "Sound=0", "Unwrap=0", "MinimizeX=0"} + ini);
    writeAnsi(dir_.filePath("wispel.hst"), hosts);
    form = new TfWispel(dir_.path());
    form->show();
    QApplication::setActiveWindow(form);
}

bool receiveMailslotOpen() {
    // Opening the client end succeeds while some process holds the mailslot, so the handle is
    // closed at once and just the outcome is used.
    HANDLE f = CreateFileA("\\\\.\\mailslot\\messngr", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(f);
    return true;
}

Form::~Form() {
    // The order matters: the receiver ends first, then the held sends are let go as failures, and
    // the window is marked as gone before it is deleted.
    form->StopReceiver();
    // the 9x family's worker gives \\.\mailslot\messngr back as it ends
    (void)QTest::qWaitFor([] { return !receiveMailslotOpen(); }, 1000);
    transport.releaseAll(false);
    // the senders still running finish against a window that is gone
    vcl::SetMainWindowGone();
    delete form;
    QTest::qWait(10);
}

} // namespace composetest
