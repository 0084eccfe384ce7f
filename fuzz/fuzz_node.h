// SPDX-License-Identifier: GPL-3.0-or-later
// The node that the node targets feed: our names on loopback, broadcasts
// kept on loopback too, the host's resolver never asked.
#pragma once

#include "winapi/node/node.h"

namespace fuzznode {

inline netbios::NodeConfig loopbackConfig() {
    netbios::NodeConfig c;
    c.computerName = "PEERB";
    c.workgroup = "LABGRP";
    c.bindAddress = netbios::kLoopback;
    c.broadcasts = {netbios::kLoopback};
    c.hostResolver = false;
    return c;
}

// A started node that opened no sockets: the target feeds its entries itself.
struct FedNode {
    netbios::Node node{[] {
        netbios::NodeConfig c = loopbackConfig();
        c.serve = false;
        return c;
    }()};
    FedNode() { node.start(); }
};

} // namespace fuzznode
