// SPDX-License-Identifier: GPL-3.0-or-later
// wispel-send [--mailslot] TARGET [TEXT...]: sends one message the way the
// program does. Exit 0 only when the transport accepted it; otherwise the
// reason on standard error and an exit status per reason.
#include "transport/UMsgSend.h"
#include "winapi/codepage_qt.h"
#include "winapi/kernel32.h"
#include "winapi/node/node.h"
#include "winapi/platform.h"

#include <QString>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Exit statuses; 2 is a usage error.
enum Exit {
    Sent = 0,
    Failed = 1, // a network error, or any other reason
    Usage = 2,
    NotFound = 3,
    NoAnswer = 4,
    Refused = 5,
    TooLong = 6,
};

int usage(std::FILE* to, int status) {
    std::fprintf(to, "usage: wispel-send [--mailslot] TARGET [TEXT...]\n"
                     "  TARGET: a computer, a workgroup or domain, * (our workgroup) or an\n"
                     "  IPv4 address; without TEXT the text is read from standard input.\n"
                     "  A group goes by mailslot; a computer by net send on the NT family\n"
                     "  (by mailslot with --mailslot or WISPEL_WINDOWS_FAMILY=9x).\n"
                     "  Exit status: 0 sent, 3 computer not found, 4 no answer, 5 refused,\n"
                     "  6 too long, 1 another failure, 2 usage error.\n");
    return status;
}

int exitFor(SendFailure failure) {
    switch (failure) {
    case SendFailure::NotFound:
        return NotFound;
    case SendFailure::NoAnswer:
        return NoAnswer;
    case SendFailure::Refused:
        return Refused;
    case SendFailure::TooLong:
        return TooLong;
    case SendFailure::Unknown:
    case SendFailure::NoLibrary:
    case SendFailure::NetworkError:
        break;
    }
    return Failed;
}

// Line breaks as the program types them: CR LF; the final one of the input
// (what echo adds) is not part of the message.
QString messageFromInput(const std::string& utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    int i = 1;
    bool mailslot = false;
    if (i < argc && (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h"))
        return usage(stdout, Sent);
    if (i < argc && std::string(argv[i]) == "--mailslot") {
        mailslot = true;
        ++i;
    }
    if (i >= argc || std::string(argv[i]).rfind("--", 0) == 0)
        return usage(stderr, Usage);
    const QString target = QString::fromUtf8(argv[i++]);
    if (target.isEmpty())
        return usage(stderr, Usage);

    QString text;
    if (i < argc) {
        std::string joined;
        for (; i < argc; ++i)
            joined += std::string(joined.empty() ? "" : " ") + argv[i];
        text = messageFromInput(joined);
    } else {
        text = messageFromInput(std::string(std::istreambuf_iterator<char>(std::cin),
                                            std::istreambuf_iterator<char>()));
    }

    // A sender listens on nothing: the program itself may hold the ports of
    // this computer. Datagrams and name queries leave from a port of the
    // system's choosing, and the answers come back to it.
    netbios::NodeConfig node = netbios::NodeConfig::fromPlatform();
    node.serve = false;
    netbios::Node::configureProcess(std::move(node));

    // Net Send is for one computer on the NT family; what the name is, the
    // network says: a name that answers as a group goes by mailslot.
    const std::string targetAnsi = codepage::toAnsi(target);
    const bool netSend = !mailslot && platform::config().family == platform::Family::NT &&
                         netbios::Node::process().nameKind(targetAnsi) != netbios::NameKind::Group;
    bool sent = false;
    DWORD error = ERROR_SUCCESS;
    if (netSend) {
        bool bound = true;
        BindNetApi([&](const QString& error) {
            std::fprintf(stderr, "wispel-send: %s\n", error.toUtf8().constData());
            bound = false;
        });
        if (!bound)
            return Failed;
        sent = SendNetMessage(target, text);
        error = GetLastError(); // before the library goes
        UnbindNetApi();
    } else {
        sent = SendMailslotMessage(target, text);
        error = GetLastError();
    }
    if (!sent) {
        std::fprintf(stderr, "wispel-send: %s: %s (%s, %lu)\n", target.toUtf8().constData(),
                     SendFailureText(error).toUtf8().constData(), netSend ? "net send" : "mailslot",
                     static_cast<unsigned long>(error));
        return exitFor(SendFailureOf(error));
    }
    return Sent;
}
