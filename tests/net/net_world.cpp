// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/net_world.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace net {

namespace {

// Shared plumbing for the net tests: it starts the built programs inside the lab's hosts, reads
// what they print, and tears the labs down after the last test. A test goes through startPeer,
// which returns once the peer is ready, then uses send to make traffic and Peer::next to take the
// resulting lines in order. Teardown callbacks collect in a function-local static, so registering
// one does not depend on the initialization order of other files. Both startPeer and send
// dereference world(), so the lab must be known to exist before either is called.
std::vector<std::function<void()>>& runEnds() {
    static std::vector<std::function<void()>> ends;
    return ends;
}

// The labs go before the process ends, while the test run can still report.
class LabEnvironment : public testing::Environment {
public:
    void TearDown() override {
        auto& ends = runEnds();
        while (!ends.empty()) {
            // Taken off the list before it runs, so a callback may itself register another one and
            // the loop still picks that up.
            const std::function<void()> end = std::move(ends.back());
            ends.pop_back();
            end();
        }
    }
};

// Registered during static initialization, before the tests run; googletest owns the object and
// deletes it.
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new LabEnvironment);

} // namespace

const std::string& unavailable() {
    static const std::string why = lab::unavailableReason();
    return why;
}

void atRunEnd(std::function<void()> end) {
    runEnds().push_back(std::move(end));
}

std::string program(const std::string& name) {
    for (const std::string& dir :
         {std::string(WISPEL_BINARY_DIR), std::string(WISPEL_BINARY_DIR) + "/tools/" + name}) {
        std::string path = dir + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// A backslash at the very end stays as it is, and an unknown escape yields the character after it,
// so a doubled backslash becomes one.
std::string unescape(const std::string& field) {
    std::string s;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            s += field[i];
            continue;
        }
        char c = field[++i];
        s += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return s;
}

std::vector<std::string> Peer::next(lab::Ms timeout) {
    std::size_t at = 0;
    auto line = process->waitLine(
        [](const std::string& l) {
            return l.rfind("popup\t", 0) == 0 || l.rfind("mailslot\t", 0) == 0;
        },
        timeout, seen, &at);
    if (!line)
        return {};
    // Lines skipped before the match count as consumed too. On a timeout seen stays put, so a
    // later call looks at the same lines again.
    seen = at + 1;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        auto tab = line->find('\t', start);
        // Split first, unescape after: an escaped tab inside a text must not start a new field. A
        // trailing tab gives a last, empty field.
        fields.push_back(
            unescape(line->substr(start, tab == std::string::npos ? tab : tab - start)));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

std::unique_ptr<Peer> startPeer(const lab::Host& host, const std::string& name,
                                const std::string& family) {
    auto peer = std::make_unique<Peer>();
    peer->process = world()->lab.spawn(
        host, {program("wispel-labpeer")},
        {"WISPEL_COMPUTERNAME=" + name, std::string("WISPEL_WORKGROUP=") + kGroup,
         "WISPEL_WINDOWS_FAMILY=" + family, "QT_QPA_PLATFORM=offscreen"},
        "labpeer-" + name + "-" + family + ".log");
    std::size_t at = 0;
    if (!peer->process->waitLine([](const std::string& l) { return l.rfind("ready\t", 0) == 0; },
                                 lab::Ms(20000), 0, &at)) {
        ADD_FAILURE() << "wispel-labpeer " << name << " (" << family
                      << ") did not get ready; it printed:\n"
                      << peer->process->output();
        return nullptr;
    }
    // Reading starts after the ready line.
    peer->seen = at + 1;
    return peer;
}

lab::RunResult send(const lab::Args& args, const std::string& family) {
    lab::Args argv = {program("wispel-send")};
    argv.insert(argv.end(), args.begin(), args.end());
    return world()->lab.exec(world()->tools(), argv, lab::Ms(20000),
                             {std::string("WISPEL_COMPUTERNAME=") + kSender,
                              std::string("WISPEL_WORKGROUP=") + kGroup,
                              "WISPEL_WINDOWS_FAMILY=" + family});
}

} // namespace net
