// wispel-send [--mailslot] TARGET [TEXT...]: sends one message the way the
// program does. Exit 0 only when the transport accepted it.
#include "transport/UMsgSend.h"
#include "winapi/node/node.h"
#include "winapi/platform.h"

#include <QString>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

namespace {

int usage() {
    std::fprintf(stderr, "usage: wispel-send [--mailslot] TARGET [TEXT...]\n"
                         "  TARGET: a computer, a workgroup or domain, * (our workgroup) or an\n"
                         "  IPv4 address; without TEXT the text is read from standard input.\n");
    return 2;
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
    if (i < argc && std::string(argv[i]) == "--mailslot") {
        mailslot = true;
        ++i;
    }
    if (i >= argc || std::string(argv[i]).rfind("--", 0) == 0)
        return usage();
    const QString target = QString::fromUtf8(argv[i++]);
    if (target.isEmpty())
        return usage();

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

    // Net Send is for one computer on the NT family; "*" is always a group.
    const bool netSend = !mailslot && target != QLatin1String("*") &&
                         platform::config().family == platform::Family::NT;
    bool sent = false;
    if (netSend) {
        bool bound = true;
        BindNetApi([&](const QString& error) {
            std::fprintf(stderr, "wispel-send: %s\n", error.toUtf8().constData());
            bound = false;
        });
        if (!bound)
            return 1;
        sent = SendNetMessage(target, text);
        UnbindNetApi();
    } else {
        sent = SendMailslotMessage(target, text);
    }
    if (!sent) {
        std::fprintf(stderr, "wispel-send: %s did not accept the message (%s)\n",
                     target.toUtf8().constData(), netSend ? "net send" : "mailslot");
        return 1;
    }
    return 0;
}
