// SPDX-License-Identifier: GPL-3.0-or-later
// The lab every net test shares (made on first use, removed at the end of the
// run): four hosts on one segment.
//   a  10.79.0.11  our program (wispel-labpeer) as OURA
//   b  10.79.0.12  Samba peer PEERB
//   c  10.79.0.13  a second copy of ours, OURC
//   d  10.79.0.14  senders and tools (wispel-send as SENDD, smbclient, nmblookup)
// All of them are in workgroup LABGRP.
#pragma once

#include "lab/lab.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace net {

inline constexpr const char* kGroup = "LABGRP";
inline constexpr const char* kSamba = "PEERB";
inline constexpr const char* kSender = "SENDD";

struct World {
    lab::Lab lab{4};
    lab::SambaPeer samba{lab, lab.host(1), kSamba, kGroup};
    const lab::Host& ours() const { return lab.host(0); }
    const lab::Host& second() const { return lab.host(2); }
    const lab::Host& tools() const { return lab.host(3); }
};

// Why no lab can be made here (asked once); empty when it can.
const std::string& unavailable();

// Runs `end` when the test run ends, the last registered first.
void atRunEnd(std::function<void()> end);

// A lab of type T made on first use and shared by every test of the run,
// removed at its end; nullptr (and a recorded failure) when it cannot be
// made. Asked only once, so a lab that failed is not tried again.
template <typename T> T* sharedLab() {
    static std::unique_ptr<T> shared;
    static bool tried = false;
    if (!tried) {
        tried = true;
        try {
            shared = std::make_unique<T>();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        atRunEnd([] { shared.reset(); });
    }
    return shared.get();
}

// The shared lab of four hosts.
inline World* world() {
    return sharedLab<World>();
}

// Path of one of our built programs, empty when it was not built.
std::string program(const std::string& name);

// A running wispel-labpeer and the lines it printed.
struct Peer {
    std::unique_ptr<lab::Process> process;
    std::size_t seen = 0; // lines already consumed
    // fields of the next "popup" or "mailslot" line (unescaped), or empty
    std::vector<std::string> next(lab::Ms timeout = lab::Ms(5000));
};

// Starts wispel-labpeer in host as computer `name` of family "nt" or "9x" and
// waits until it says it is ready.
std::unique_ptr<Peer> startPeer(const lab::Host& host, const std::string& name,
                                const std::string& family);

// wispel-send in the tools host as SENDD of the given family.
lab::RunResult send(const lab::Args& args, const std::string& family = "nt");

std::string unescape(const std::string& field);

} // namespace net

// Skips when the lab cannot be made here, or when a program is not built.
#define NET_WORLD()                                                                                \
    if (const auto& why = net::unavailable(); !why.empty())                                        \
        GTEST_SKIP() << why;                                                                       \
    net::World* W = net::world();                                                                  \
    ASSERT_NE(W, nullptr) << "the lab could not be made"

#define NEED_PROGRAM(name)                                                                         \
    if (net::program(name).empty())                                                                \
    GTEST_SKIP() << name " is not built yet (" WISPEL_BINARY_DIR ")"
