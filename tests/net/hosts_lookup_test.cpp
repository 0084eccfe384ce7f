// SPDX-License-Identifier: GPL-3.0-or-later
// The hosts editor's look-ups against a Samba peer of the lab: its address by
// its name, and its name by its address.
#include "gui/dialog_fixture.h"
#include "net_world.h"
#include "network/NetUtils.h"

namespace {

using HostsEditorLab = DialogFixture;

TEST_F(HostsEditorLab, LookupsFindASambaPeersAddressAndItsName) {
    NET_WORLD();
    const QString peerIp = QString::fromStdString(W->samba.host().ip);
    writeHosts(QByteArray(net::kSamba) + ";;1;0;2;;\r\n;" + peerIp.toLatin1() + ";1;0;2;;\r\n");
    start();
    TfProp& d = open(2);
    // The real look-ups, made from a host of the lab.
    auto fromLab = [W](QString (*lookup)(const QString&)) {
        return [W, lookup](const QString& text) {
            QString found;
            W->lab.inHost(W->tools(), [&] { found = lookup(text); });
            return found;
        };
    };
    d.LookupAddress = fromLab(NameToIP);
    d.LookupName = fromLab(IPToName);
    BoxAnswerer boxes;

    d.clbHosts->setCurrentRow(0);
    d.sbGetIP->click();
    EXPECT_EQ(d.EditedHosts[0].IP, peerIp);
    EXPECT_EQ(d.meIP->text(), peerIp);

    d.clbHosts->setCurrentRow(1);
    d.sbGetName->click();
    EXPECT_EQ(asciiUpper(d.EditedHosts[1].Name), net::kSamba);
    EXPECT_EQ(d.eHostName->text(), d.EditedHosts[1].Name);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
}

} // namespace
