// SPDX-License-Identifier: GPL-3.0-or-later
// Beside Samba the window says what cannot be received there, once a cause:
// the ports Samba holds while smbd hands nothing over, and with the
// hand-over only the mailslot messages that nmbd keeps.
#include "lab/wispel_copy.h"
#include "net/net_world.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Checks the notices a copy of the program shows when it shares a lab host with Samba, reading
// them through the copy's command channel. Each test starts its own Samba peer on the second host,
// then a copy under the same computer name, and polls until a notice appears or ten seconds pass.
// The two tests differ in whether Samba is given a message command.
QStringList noticesOf(e2e::WispelCopy& copy) {
    QStringList lines;
    QElapsedTimer t;
    t.start();
    while (lines.isEmpty() && t.elapsed() < 10000) {
        for (const QJsonValue& v : copy.command({{"cmd", "notices"}})["lines"].toArray())
            lines << v.toString();
        QTest::qWait(50);
    }
    return lines;
}

std::unique_ptr<e2e::WispelCopy> copyBesideSamba(net::World* W, const std::string& name) {
    const lab::Host& host = W->second();
    // The path is built from the host's namespace, so the copy reads the configuration of the
    // Samba peer in that same host. That peer has to be created first.
    return std::make_unique<e2e::WispelCopy>(
        W->lab, host, net::program("wispel"),
        e2e::CopyOptions{
            name,
            net::kGroup,
            "nt",
            {},
            {},
            {"WISPEL_SMB_CONF=" + W->lab.runDir() + "/samba-" + host.ns + "/smb.conf"}});
}

TEST(ReceiveNotice, PortsThatSambaHoldsWithoutTheHandOverAreShownWithTheRemedy) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    lab::SambaPeer samba(W->lab, W->second(), "SAMBAN", net::kGroup);
    auto wispel = copyBesideSamba(W, "SAMBAN");
    ASSERT_TRUE(wispel->ready()) << wispel->log();
    const QStringList lines = noticesOf(*wispel);
    // Stops here on an empty list, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString() << wispel->log();
    const std::string line = lines[0].toStdString();
    for (const char* part : {"заняты Samba", "139/TCP", "138/UDP", "message command"})
        EXPECT_NE(line.find(part), line.npos) << part << " in " << line;
}

TEST(ReceiveNotice, WithTheHandOverOnlyTheMailslotMessagesAreSaidToGoToNmbd) {
    NET_WORLD();
    NEED_PROGRAM("wispel");
    // The last argument is the message command that the first test leaves out. No message is sent;
    // only the notice is looked at.
    lab::SambaPeer samba(W->lab, W->second(), "SAMBAN", net::kGroup, false,
                         "/usr/bin/wispel-smbmsg '%s' '%f' '%L'");
    auto wispel = copyBesideSamba(W, "SAMBAN");
    ASSERT_TRUE(wispel->ready()) << wispel->log();
    const QStringList lines = noticesOf(*wispel);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString() << wispel->log();
    EXPECT_TRUE(lines[0].contains("получает nmbd")) << lines[0].toStdString();
}

} // namespace
