// The NetBIOS node that the Windows calls send through (mailslot writes,
// NetMessageBufferSend): the process node, unless another one was set, e.g.
// by a command-line sender that must not serve our names.
#pragma once

namespace netbios {
class Node;
}

namespace sendingnode {

netbios::Node& get();
// null gives the process node back. The node must outlive its use.
void set(netbios::Node* node);

} // namespace sendingnode
