/*
 * Holds one process-wide atomic pointer that overrides the default node; while it is null, get()
 * falls back to Node::process().
 */
#include "winapi/sending_node.h"

#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/node.h"

#include <atomic>

namespace sendingnode {
namespace {
std::atomic<netbios::Node*> chosen = nullptr;
}

netbios::Node& get() {
    netbios::Node* node = chosen.load();
    return node ? *node : netbios::Node::process();
}

void set(netbios::Node* node) {
    chosen = node;
}

} // namespace sendingnode
