// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-labpeer: our platform receiving as the program does, for the net
// tests. Starts the NetBIOS node (and on the NT family the Messenger service)
// and prints one line per message that arrives:
//   ready    TAB family TAB computer TAB workgroup
//   popup    TAB from TAB text                      (NT: a captured pop-up)
//   mailslot TAB originator TAB recipient TAB text  (9x: read from the mailslot)
//   error    TAB what
// Fields are UTF-8 with \ CR LF TAB written as \\ \r \n \t. Ends on SIGTERM.
#include "transport/UMsgGet.h"
#include "winapi/kernel32.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/platform.h"
#include "winapi/user32.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

std::atomic<bool> stopping = false;
std::mutex outMutex;

std::string escaped(const QString& field) {
    std::string out;
    for (char c : field.toStdString()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void say(std::initializer_list<QString> fields) {
    std::string line;
    for (const auto& f : fields)
        line += (line.empty() ? "" : "\t") + escaped(f);
    std::lock_guard<std::mutex> lock(outMutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

const ErrorBox errorBox = [](const QString& text) { say({QStringLiteral("error"), text}); };

// The NT receive step of the program: the top-most Messenger pop-up is read,
// closed, and taken unless it repeats the previous one.
void capturePopups() {
    const QString caption = QStringLiteral("Служба сообщений");
    QString lastText;
    while (!stopping) {
        QString text;
        HWND window = nullptr;
        if (FindMessengerWindow(text, window, caption)) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            if (text != lastText) {
                lastText = text;
                QString from;
                ParseMessengerText(text, from);
                say({QStringLiteral("popup"), from, text});
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// \\.\mailslot\messngr on the 9x family.
HANDLE receiveMailslot = INVALID_HANDLE_VALUE;

// The 9x receive step: every waiting datagram of the mailslot.
void readMailslot() {
    while (!stopping) {
        QByteArray datagram;
        while (ReadMailslotMessage(receiveMailslot, datagram, errorBox)) {
            QString text, originator, recipient;
            SplitDatagram(datagram, text, originator, recipient);
            say({QStringLiteral("mailslot"), originator, recipient, text});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // closing a pop-up must not end us: we have no window of our own
    app.setQuitOnLastWindowClosed(false);
    std::signal(SIGTERM, [](int) { stopping = true; });
    std::signal(SIGINT, [](int) { stopping = true; });

    msgsvc::startPlatform();
    const bool nt = platform::config().family == platform::Family::NT;
    if (!nt) {
        receiveMailslot = CreateMailslotA("\\\\.\\mailslot\\messngr", 0, 0, nullptr);
        if (receiveMailslot == INVALID_HANDLE_VALUE) {
            say({QStringLiteral("error"),
                 QStringLiteral("cannot create \\\\.\\mailslot\\messngr")});
            return 1;
        }
    }
    say({QStringLiteral("ready"), QString::fromLatin1(nt ? "nt" : "9x"),
         QString::fromStdString(platform::config().computerName),
         QString::fromStdString(platform::config().workgroup)});

    std::thread receiver(nt ? capturePopups : readMailslot);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopping)
            app.quit();
    });
    watch.start(50);
    int rc = app.exec();
    stopping = true;
    receiver.join();
    if (!nt)
        CloseHandle(receiveMailslot);
    return rc;
}
