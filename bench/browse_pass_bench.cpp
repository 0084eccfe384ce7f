// SPDX-License-Identifier: GPL-3.0-or-later
// One pass over the neighbourhood on the namespace lab (root; not part of
// ctest): two workgroups, each with a Samba browse master, one with a member
// whose name is Cyrillic. Compared:
//   WispelPass     wispel-browse: the groups and every group's computers
//                  through WNetOpenEnumA, as the program's walk does
//   BareLibrary    the same listing with libsmbclient alone: smb:// and then
//                  smb://GROUP of each group, in a process of its own with
//                  the lab's client configuration (this program, --bare)
// Wall time of the whole process each; the goal is a pass within 1.5 times
// the bare listing.
#include "lab/lab.h"

#include <benchmark/benchmark.h>
#include <libsmbclient.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using lab::Ms;
using Clock = std::chrono::steady_clock;

struct BrowseLan {
    lab::Lab lab{4};
    lab::SambaPeer labMaster{lab, lab.host(1), "PEERB", "LABGRP", true};
    lab::SambaPeer member{lab, lab.host(2), "ПЕТЯ-ПК", "LABGRP"};
    lab::SambaPeer otherMaster{lab, lab.host(3), "PEERD", "OTHERGRP", true};
    std::string conf = lab.clientConf(lab.host(0), "BENCHA", "LABGRP");
    bool ready = labMaster.waitMaster(Ms(90000)) && otherMaster.waitMaster(Ms(90000));
};

BrowseLan* lan() {
    static std::unique_ptr<BrowseLan> shared;
    if (!shared && geteuid() == 0 && lab::unavailableReason().empty())
        shared = std::make_unique<BrowseLan>();
    return shared.get();
}

std::string browser() {
    return std::string(WISPEL_BINARY_DIR) + "/wispel-browse";
}

// The lists need a few seconds after the election to hold both groups.
bool complete(const std::string& out) {
    return out.find("group\tOTHERGRP") != std::string::npos &&
           out.find("ПЕТЯ-ПК") != std::string::npos && out.find("PEERD") != std::string::npos;
}

template <typename Run> void timed(benchmark::State& state, Run run) {
    BrowseLan* l = lan();
    if (!l || !l->ready) {
        state.SkipWithError("needs root and a lab with two elected masters");
        return;
    }
    for (auto _ : state) {
        auto start = Clock::now();
        bool ok = run(*l);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("the listing was not complete");
            return;
        }
    }
}

void WispelPass(benchmark::State& state) {
    timed(state, [](BrowseLan& l) {
        auto r = l.lab.exec(l.lab.host(0), {browser()}, Ms(30000),
                            {"WISPEL_COMPUTERNAME=BENCHA", "WISPEL_WORKGROUP=LABGRP"});
        return r.ok() && complete(r.out);
    });
}

// --bare CONF: the walk with nothing but the library; prints what it found.
int bareWalk(const char* conf) {
    SMBCCTX* ctx = smbc_new_context();
    if (!ctx || !smbc_init_context(ctx))
        return 1;
    smbc_setConfiguration(ctx, conf);
    smbc_setOptionProtocols(ctx, "NT1", "NT1");
    auto list = [&](const std::string& url, unsigned type) {
        std::vector<std::string> names;
        if (SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.c_str())) {
            while (smbc_dirent* e = smbc_getFunctionReaddir(ctx)(ctx, dir))
                if (e->smbc_type == type)
                    names.emplace_back(e->name);
            smbc_getFunctionClosedir(ctx)(ctx, dir);
        }
        return names;
    };
    for (const std::string& group : list("smb://", SMBC_WORKGROUP)) {
        std::printf("group\t%s\n", group.c_str());
        for (const std::string& computer : list("smb://" + group, SMBC_SERVER))
            std::printf("computer\t%s\t%s\n", group.c_str(), computer.c_str());
    }
    smbc_free_context(ctx, 1);
    return 0;
}

std::string self;

void BareLibrary(benchmark::State& state) {
    timed(state, [](BrowseLan& l) {
        auto r = l.lab.exec(l.lab.host(0), {self, "--bare", l.conf}, Ms(30000));
        return r.ok() && complete(r.out);
    });
}

// Warms the lab up (election, list exchange) outside the measured runs.
void Settle(benchmark::State& state) {
    timed(state, [](BrowseLan& l) {
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            auto r = l.lab.exec(l.lab.host(0), {browser()}, Ms(30000),
                                {"WISPEL_COMPUTERNAME=BENCHA", "WISPEL_WORKGROUP=LABGRP"});
            if (complete(r.out))
                return true;
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        return false;
    });
}

BENCHMARK(Settle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareLibrary)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WispelPass)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--bare")
        return bareWalk(argv[2]);
    self = argv[0][0] == '/' ? argv[0] : std::string(getcwd(nullptr, 0)) + "/" + argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
