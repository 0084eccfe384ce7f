// SPDX-License-Identifier: GPL-3.0-or-later
// The node and the resolver as an h-node, against a name server the test
// plays on loopback: what they send it, which of its answers they believe,
// and what they do when it says no, asks for patience or stays silent.
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/netbios/wins.h"
#include "winapi/node/node.h"
#include "winapi/unique_fd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Plays a NetBIOS name server on loopback and checks the client side against it. Some tests call
// the reply matching, TTL bounds and server list parsing directly; the others start a Node or call
// resolveName and script what the server says. Requests come in through Listener, which parses
// each datagram and keeps its sender, and an answer goes back to that sender from the same socket,
// since id, name and source must all agree for it to count. A second listener stands where
// broadcasts land, so a fallback, or its absence, can be seen.
constexpr Ipv4 kNodeIp = 0x7F001701;      // 127.0.23.1, in the packet tables
constexpr Ipv4 kServerIp = 0x7F001702;    // 127.0.23.2
constexpr Ipv4 kBroadcastIp = 0x7F001709; // 127.0.23.9: where "broadcasts" land
// Shared by the node and the broadcast listener, which can both bind it because their addresses
// differ. The node's datagram and session ports are the next two numbers.
constexpr std::uint16_t kNamePort = 41737;

struct Heard {
    NamePacket packet;
    Endpoint from;
};

// A UDP socket of the test: the name server, or the broadcast listener.
struct Listener {
    os::UniqueFd fd;
    Endpoint at;
    // Port 0 lets the system choose a free port; getsockname then reads it back, so `at` is an
    // address that can be handed to the code under test. A socket that could not be bound leaves
    // fd invalid, which the node fixture checks before it goes on.
    explicit Listener(Endpoint where) : fd(sock::udpSocket(where)), at(where) {
        sockaddr_in me{};
        socklen_t len = sizeof me;
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&me), &len);
        at = sock::fromSockaddr(me);
    }
    // Returns the first datagram that parses as a name packet. Others are dropped and the wait
    // goes on for the time left, not for a fresh `wait`.
    std::optional<Heard> next(std::chrono::milliseconds wait) {
        char buf[2048];
        auto end = Clock::now() + wait;
        // The time left is raised to at least 1 ms, so a wait that has run out, or is negative,
        // still polls once and picks up a packet already queued.
        while (sock::waitReadable(
            fd.get(), std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - Clock::now())))) {
            sockaddr_in src{};
            socklen_t len = sizeof src;
            ssize_t n =
                recvfrom(fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len);
            // A failed receive returns -1; it is read as an empty packet, since a cast of -1 would
            // give a huge length.
            if (auto p = parseNamePacket(std::string_view(buf, n > 0 ? std::size_t(n) : 0)))
                return Heard{*p, sock::fromSockaddr(src)};
        }
        return std::nullopt;
    }
    // Every request heard within `wait`, until `enough` of them.
    std::vector<Heard> gather(std::chrono::milliseconds wait, std::size_t enough = 100) {
        std::vector<Heard> out;
        auto end = Clock::now() + wait;
        // May return fewer than `enough` when the time runs out, so callers check the size. With
        // the default of 100 a test in effect listens for the whole `wait`, which also proves that
        // nothing more was sent.
        while (out.size() < enough && Clock::now() < end)
            if (auto h =
                    next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())))
                out.push_back(*h);
        return out;
    }
    void send(const NamePacket& p, Endpoint to) { sock::sendTo(fd.get(), buildNamePacket(p), to); }
};

// The server's answer to a request: same id and name, the given result.
NamePacket answer(const NamePacket& request, std::uint8_t rcode, std::uint32_t ttl,
                  NameOpcode op = NameOpcode::Registration) {
    // The address list is copied from the request's additional record, as a server echoes what it
    // was asked to register. at(0) throws if the question or that record is absent, so this suits
    // only requests that carry an address; the resolver tests build their answers directly.
    NamePacket a = makePositiveAnswer(request.id, request.questions.at(0).name, ttl,
                                      decodeAddresses(request.additional.at(0).rdata));
    a.opcode = op;
    a.rcode = rcode;
    return a;
}

// The suffix is part of the name: computer(0) and computer(3) are two names of one machine,
// registered and refused separately.
Name computer(std::uint8_t suffix) {
    return Name::fromOem("WINSA", suffix);
}

TEST(WinsReplies, OnlyTheAnswerToOurRequestCounts) {
    const Endpoint server{kServerIp, 137};
    const Name name = computer(0);
    // The base of the table. The variants with another id, name or opcode that must be ignored
    // change only that one field, so each rejection has a single cause.
    NamePacket ok = makePositiveAnswer(7, name, 3600, {{0, kNodeIp}});
    ok.opcode = NameOpcode::Registration;
    NamePacket wack = ok;
    wack.opcode = NameOpcode::Wack;
    wack.answers[0].ttl = 100000;
    // Still carries the TTL of 3600, yet the table expects 0: a refusal grants no time.
    NamePacket refused = ok;
    refused.rcode = 6;
    NamePacket otherId = ok;
    otherId.id = 8;
    NamePacket otherName = ok;
    otherName.answers[0].name = computer(3);
    NamePacket query = ok;
    query.opcode = NameOpcode::Query;
    NamePacket request = wins::makeRequest(7, NameOpcode::Registration, name, false, kNodeIp);
    NamePacket releaseAnswer = ok;
    releaseAnswer.opcode = NameOpcode::Release;
    using K = wins::Reply::Kind;
    // An empty kind means that matchReply must return nothing; ttl is then not looked at.
    struct Case {
        const char* what;
        std::string bytes;
        Endpoint from;
        NameOpcode asked;
        std::optional<K> kind;
        std::uint32_t ttl;
    } cases[] = {
        {"positive", buildNamePacket(ok), server, NameOpcode::Registration, K::Positive, 3600},
        {"a refresh answered as a registration", buildNamePacket(ok), server, NameOpcode::Refresh,
         K::Positive, 3600},
        {"a query answer", buildNamePacket(query), server, NameOpcode::Registration, {}, 0},
        {"negative", buildNamePacket(refused), server, NameOpcode::Registration, K::Negative, 0},
        {"WACK, held to its bound", buildNamePacket(wack), server, NameOpcode::Registration,
         K::Wait, 60},
        {"another id", buildNamePacket(otherId), server, NameOpcode::Registration, {}, 0},
        {"another name", buildNamePacket(otherName), server, NameOpcode::Registration, {}, 0},
        {"another address",
         buildNamePacket(ok),
         {kServerIp + 1, 137},
         NameOpcode::Registration,
         {},
         0},
        {"another port", buildNamePacket(ok), {kServerIp, 138}, NameOpcode::Registration, {}, 0},
        {"our own request echoed",
         buildNamePacket(request),
         server,
         NameOpcode::Registration,
         {},
         0},
        {"a release answer to a registration",
         buildNamePacket(releaseAnswer),
         server,
         NameOpcode::Registration,
         {},
         0},
        {"a registration answer to a release",
         buildNamePacket(ok),
         server,
         NameOpcode::Release,
         {},
         0},
        {"cut short", buildNamePacket(ok).substr(0, 40), server, NameOpcode::Registration, {}, 0},
    };
    for (const Case& c : cases) {
        auto r = wins::matchReply(c.bytes, c.from, server, 7, c.asked, name);
        // Stops the test unless both are set or both are empty, so *c.kind below is there whenever
        // r is.
        ASSERT_EQ(r.has_value(), c.kind.has_value()) << c.what;
        if (r) {
            EXPECT_EQ(r->kind, *c.kind) << c.what;
            EXPECT_EQ(r->ttl, c.ttl) << c.what;
        }
    }
}

TEST(WinsReplies, GrantedTtlsAreHeldToBounds) {
    EXPECT_EQ(wins::boundedTtl(0), wins::kMaxTtl); // "forever" is refreshed all the same
    EXPECT_EQ(wins::boundedTtl(1), wins::kMinTtl);
    // The second argument replaces the lower bound: 1 is raised to 2 here, and to kMinTtl in the
    // line above.
    EXPECT_EQ(wins::boundedTtl(1, 2), 2u);
    EXPECT_EQ(wins::boundedTtl(3600), 3600u);
    EXPECT_EQ(wins::boundedTtl(0xFFFFFFFF), wins::kMaxTtl);
}

TEST(WinsServers, AsSmbConfAndTheEnvironmentWriteThem) {
    using V = std::vector<Endpoint>;
    struct Case {
        const char* text;
        V servers;
    } cases[] = {
        {"", {}},
        {"10.1.0.2", {{0x0A010002, 137}}},
        {"10.1.0.2 10.2.0.2,10.3.0.2", {{0x0A010002, 137}, {0x0A020002, 137}, {0x0A030002, 137}}},
        {"wan:10.1.0.2 lan:10.2.0.2", {{0x0A010002, 137}, {0x0A020002, 137}}},
        {"127.0.0.1:41137", {{kLoopback, 41137}}},
        {"10.1.0.2 10.1.0.2 wins.example.org 10.1.0.2:0 10.1.0.2:99999 0.0.0.0",
         {{0x0A010002, 137}}},
        {"1.0.0.1 1.0.0.2 1.0.0.3 1.0.0.4 1.0.0.5",
         {{0x01000001, 137}, {0x01000002, 137}, {0x01000003, 137}, {0x01000004, 137}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wins::parseServers(c.text), c.servers) << c.text;
}

// A node on 127.23.X.1 whose broadcasts land at the test's listener on
// 127.23.X.9 and whose name server is the test. Each test process takes an X
// of its own (the listener's port holds it), so tests run side by side.
class WinsNode : public testing::Test {
protected:
    Listener server{{kServerIp, 0}};
    std::unique_ptr<Listener> broadcastsHeld;
    Ipv4 nodeIp = 0;
    // Declared last and so destroyed first, while the sockets it talks to are still open.
    std::unique_ptr<Node> node;

    void SetUp() override {
        for (int k = 0; k < 250 && !broadcastsHeld; ++k) {
            Ipv4 net = 0x7F170000 | static_cast<Ipv4>((getpid() + k) % 250 + 1) << 8;
            auto l = std::make_unique<Listener>(Endpoint{net | 9, kNamePort});
            if (l->fd.valid()) {
                broadcastsHeld = std::move(l);
                nodeIp = net | 1;
            }
        }
        ASSERT_TRUE(broadcastsHeld);
    }
    Listener& broadcasts() { return *broadcastsHeld; }

    // Starts a node that has the test's two sockets as its name server and its broadcast address.
    // minTtl is the shortest TTL the node will work with: tests that wait for a refresh pass 2s,
    // so that it comes after one second and not after thirty.
    void start(std::chrono::seconds minTtl = 60s) {
        ASSERT_TRUE(server.fd.valid());
        NodeConfig c;
        c.computerName = "WINSA";
        c.workgroup = "LABGRP";
        c.bindAddress = nodeIp;
        c.namePort = kNamePort;
        c.datagramPort = kNamePort + 1;
        c.sessionPort = kNamePort + 2;
        c.broadcasts = {broadcasts().at.address};
        c.hostResolver = false;
        c.winsServers = {server.at};
        c.winsMinTtl = minTtl;
        node = std::make_unique<Node>(c);
        node->start();
        ASSERT_TRUE(node->nameServiceBound());
    }
    // The node's three registrations, each answered by `respond`.
    template <typename Respond>
    std::vector<Heard> registrations(Respond respond, std::size_t count = 3) {
        // Calls `respond` as each request arrives, before waiting for the next. The opcode is not
        // checked, so the same loop also serves refreshes and releases. It gives up after five
        // seconds, so callers check the size first.
        std::vector<Heard> out;
        auto end = Clock::now() + 5s;
        while (out.size() < count && Clock::now() < end)
            if (auto h = server.next(500ms)) {
                out.push_back(*h);
                respond(*h);
            }
        return out;
    }
};

TEST_F(WinsNode, RegistersEveryNameRefreshesAtHalfTheTtlAndReleasesAtTheStop) {
    start(2s);
    // Granted one second: held to the node's shortest, two, so refreshed after one.
    auto regs = registrations([&](const Heard& h) { server.send(answer(h.packet, 0, 1), h.from); });
    ASSERT_EQ(regs.size(), 3u);
    std::vector<std::pair<std::string, bool>> names;
    for (const Heard& h : regs) {
        const NamePacket& p = h.packet;
        EXPECT_EQ(p.opcode, NameOpcode::Registration);
        EXPECT_FALSE(p.broadcast); // unicast to the server
        EXPECT_TRUE(p.recursionDesired);
        EXPECT_EQ(h.from.address, nodeIp);
        auto a = decodeAddresses(p.additional.at(0).rdata);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].address, nodeIp);
        names.push_back({p.questions.at(0).name.toString(), (a[0].flags & kGroupFlag) != 0});
    }
    // The order in which the names are sent is not part of the contract, so both lists are sorted
    // before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, bool>> want = {{Name::fromOem("LABGRP", 0).toString(), true},
                                                      {computer(0).toString(), false},
                                                      {computer(3).toString(), false}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    // Registered with the server: nothing by broadcast.
    EXPECT_FALSE(broadcasts().next(300ms));

    // The broadcast check has used about 0.3 s of the one second before the refresh, so the three
    // are due some 0.7 s from now; the limit of two seconds leaves slack.
    auto t0 = Clock::now();
    auto refreshes =
        registrations([&](const Heard& h) { server.send(answer(h.packet, 0, 3600), h.from); });
    ASSERT_EQ(refreshes.size(), 3u);
    EXPECT_LT(Clock::now() - t0, 2s);
    for (const Heard& h : refreshes)
        EXPECT_EQ(h.packet.opcode, NameOpcode::Refresh);
    // Granted an hour now: no refresh soon.
    EXPECT_FALSE(server.next(1500ms));

    std::vector<Heard> releases;
    // stop() keeps this thread busy while the releases go out, so the server has to answer from
    // another one. `releases` is read only after the join.
    std::thread releaseAnswers([&] {
        releases = registrations([&](const Heard& h) {
            server.send(answer(h.packet, 0, 0, NameOpcode::Release), h.from);
        });
    });
    t0 = Clock::now();
    node->stop();
    EXPECT_LT(Clock::now() - t0, 1500ms);
    releaseAnswers.join();
    ASSERT_EQ(releases.size(), 3u);
    for (const Heard& h : releases)
        EXPECT_EQ(h.packet.opcode, NameOpcode::Release);
}

TEST_F(WinsNode, ARefusedNameIsAConflictAndNotRefreshed) {
    // Capturing starts before the node does and is read after it has stopped, so that the message
    // is caught whenever the node writes it.
    testing::internal::CaptureStderr();
    start(2s);
    auto regs = registrations([&](const Heard& h) {
        // Only the <03> name is refused. The other two are granted one second, which is held to
        // two, so their refreshes fall due after one.
        bool ours = h.packet.questions.at(0).name.sameAs(computer(3));
        server.send(answer(h.packet, ours ? 6 : 0, 1), h.from);
    });
    ASSERT_EQ(regs.size(), 3u);
    // These refreshes get no answer, but the window closes before one is repeated: two granted
    // names give exactly two packets.
    auto refreshes = server.gather(2500ms);
    node->stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refused the NetBIOS name WINSA<03>"), std::string::npos) << err;
    ASSERT_EQ(refreshes.size(), 2u);
    for (const Heard& h : refreshes)
        EXPECT_FALSE(h.packet.questions.at(0).name.sameAs(computer(3)));
}

TEST_F(WinsNode, WackHoldsOffTheRetriesUntilTheAnswer) {
    start();
    auto first = registrations([&](const Heard& h) {
        // In a WACK the TTL is the time to wait, here four seconds.
        NamePacket wait = answer(h.packet, 0, 4, NameOpcode::Wack);
        server.send(wait, h.from);
    });
    ASSERT_EQ(first.size(), 3u);
    // Past the retry timer nothing is asked again: the server said wait.
    EXPECT_FALSE(server.next(2500ms));
    // About 2.5 of the four seconds have passed, so the grants arrive within the wait; the kept
    // requests supply the ids. The next check lasts until about 4.5 s, so its silence shows that
    // the names were settled by the answer and not merely still on hold.
    for (const Heard& h : first)
        server.send(answer(h.packet, 0, 3600), h.from);
    EXPECT_FALSE(server.next(2000ms));
    EXPECT_FALSE(broadcasts().next(10ms));
}

TEST_F(WinsNode, EndlessWacksEndInTheBroadcast) {
    start();
    // Every request and every half second after it: "wait two seconds more".
    std::vector<Heard> asked;
    auto end = Clock::now() + 12s;
    std::optional<Heard> fallback;
    while (Clock::now() < end && !fallback) {
        if (auto h = server.next(500ms))
            asked.push_back(*h);
        // Repeated at least about every half second, so a wait of two seconds is renewed long
        // before it ends. A node that began afresh at each WACK would never give up; the broadcast
        // shows that the total wait is limited.
        for (const Heard& h : asked)
            server.send(answer(h.packet, 0, 2, NameOpcode::Wack), h.from);
        fallback = broadcasts().next(1ms);
    }
    ASSERT_TRUE(fallback) << "still waiting after " << asked.size() << " requests";
    EXPECT_EQ(fallback->packet.opcode, NameOpcode::Registration);
}

TEST_F(WinsNode, GarbageAndStrangersAreNotBelievedASilentServerMeansBroadcast) {
    start();
    Listener stranger{{kServerIp + 5, 0}};
    auto first = registrations([&](const Heard& h) {
        // All the false answers say "refused". If one were believed, the name would end as a
        // conflict and its retries, counted below, would be missing.
        server.send(answer(h.packet, 6, 0), {h.from.address, kNamePort}); // wrong port
        stranger.send(answer(h.packet, 6, 0), h.from);                    // wrong address
        NamePacket wrongId = answer(h.packet, 6, 0);
        // XOR with a value other than zero changes any id, so this can never match by chance.
        wrongId.id ^= 0x5555;
        server.send(wrongId, h.from);
        sock::sendTo(server.fd.get(), "\x01\x02garbage", h.from);
    });
    ASSERT_EQ(first.size(), 3u);
    // None of that was an answer: asked twice more, then by broadcast.
    auto again = server.gather(4000ms, 6);
    // Three names, two more requests each. Reaching six also ends the gathering before its four
    // seconds are up.
    EXPECT_EQ(again.size(), 6u);
    auto b = broadcasts().next(3000ms);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->packet.opcode, NameOpcode::Registration);
    EXPECT_TRUE(b->packet.broadcast);
}

// The resolver as an h-node: the server first, then the broadcast.
class WinsResolver : public testing::Test {
protected:
    Listener server{{kServerIp, 0}};
    Listener broadcasts{{kBroadcastIp, 0}};
    ResolveOptions o;
    void SetUp() override {
        // The cache outlives a test, and an answer left in it would keep the query from reaching
        // the server.
        clearResolverCache();
        o.broadcasts = {kBroadcastIp};
        o.port = broadcasts.at.port;
        o.hostResolver = false;
        o.nameServers = {server.at};
        // A silent server costs about 2 x 300 ms and the one broadcast 200 ms, some 800 ms in all,
        // which fits the limit of 1500 ms checked below.
        o.serverTries = 2;
        o.serverInterval = 300ms;
        o.tries = 1;
        o.interval = 200ms;
    }
};

TEST_F(WinsResolver, TheServersAnswerIsUsedAndOnlyItsOwn) {
    const Name far = Name::fromOem("FAR", 3);
    // resolveName blocks until it has a result, so the server is played on a second thread.
    std::thread play([&] {
        auto q = server.next(2000ms);
        if (!q)
            return;
        NamePacket yes = makePositiveAnswer(q->packet.id, far, 3600, {{0, 0x0A020015}});
        Listener stranger{{kServerIp + 5, 0}};
        NamePacket lie = makePositiveAnswer(q->packet.id, far, 3600, {{0, 0x0A0000FF}});
        stranger.send(lie, q->from);
        server.send(yes, q->from);
    });
    auto r = resolveName(far, o);
    play.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->addresses, std::vector<Ipv4>{0x0A020015});
    EXPECT_FALSE(broadcasts.next(50ms)); // found: no broadcast
}

TEST_F(WinsResolver, ANegativeOrSilentServerLeavesTheBroadcast) {
    const Name name = Name::fromOem("NEAR", 3);
    std::thread play([&] {
        if (auto q = server.next(2000ms)) {
            EXPECT_FALSE(q->packet.broadcast);
            NamePacket no = makePositiveAnswer(q->packet.id, name, 0, {});
            no.rcode = 3;
            server.send(no, q->from);
        }
    });
    EXPECT_FALSE(resolveName(name, o));
    play.join();
    EXPECT_EQ(server.gather(50ms).size(), 0u); // a negative answer is final for the servers
    auto b = broadcasts.next(50ms);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->packet.broadcast);

    // Silent: asked serverTries times, then passed over by the next look-up.
    o.useCache = false;
    auto t0 = Clock::now();
    EXPECT_FALSE(resolveName(Name::fromOem("QUIET", 3), o));
    EXPECT_LT(Clock::now() - t0, 1500ms);
    EXPECT_EQ(server.gather(50ms).size(), 2u);
    // Another name, with the cache off, so the server's empty queue can't be due to a remembered
    // result: the server itself is being passed over.
    EXPECT_FALSE(resolveName(Name::fromOem("QUIET2", 3), o));
    EXPECT_EQ(server.gather(50ms).size(), 0u);
    // One for each of the two look-ups, as `tries` is 1; the broadcast for NEAR was already taken
    // off the queue above.
    EXPECT_EQ(broadcasts.gather(50ms).size(), 2u);
}

} // namespace
