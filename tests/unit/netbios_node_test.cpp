// SPDX-License-Identifier: GPL-3.0-or-later
// A node on loopback, driven from raw sockets and from a second node.
#include "netbios_support.h"
#include "winapi/netbios/name_packet.h"
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/session.h"
#include "winapi/netbios/socket_util.h"
#include "winapi/node/node.h"
#include "winapi/overflow.h"
#include "winapi/platform.h"
#include "winapi/smb/message.h"

#include "support/loopback_ports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <random>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace netbios;
using namespace std::chrono_literals;

namespace {

constexpr Ipv4 kA = 0x7F000002; // the sender side: 127.0.0.2
constexpr Ipv4 kB = kLoopback;  // the node under test: 127.0.0.1
constexpr Ipv4 kC = 0x7F000003; // a listener for announcements

// Every node here shares the workgroup TESTGRP. The nodes get the same base port and differ in
// address, which is how several of them can live on one machine.
NodeConfig loopbackConfig(const char* computer, Ipv4 address, std::uint16_t base,
                          std::vector<Ipv4> broadcasts) {
    return looptest::nodeConfig(computer, "TESTGRP", address, base, std::move(broadcasts));
}

// A raw UDP socket of the test.
struct Raw {
    int fd;
    // Port 0 in local lets the system pick one; a test that plays a name service gives the port
    // itself.
    explicit Raw(Endpoint local) : fd(sock::udpSocket(local)) {}
    ~Raw() { close(fd); }
    void send(const std::string& bytes, Endpoint to) const { sock::sendTo(fd, bytes, to); }
    // Nothing is returned on a timeout, and also for an empty datagram or a failed read, so
    // callers see one kind of silence.
    std::optional<std::string> receive(std::chrono::milliseconds wait) const {
        if (!sock::waitReadable(fd, wait))
            return std::nullopt;
        // Enough for the name service packets read here; a longer datagram would be cut by recv.
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::optional<std::string>(std::string(buf, static_cast<std::size_t>(n)))
                     : std::nullopt;
    }
};

// Mailslot messages that reached a handler.
struct Inbox {
    // Guards got: the handler adds from a thread of the node while the test reads.
    std::mutex m;
    std::condition_variable cv;
    std::vector<MailslotMessage> got;
    void add(const MailslotMessage& msg) {
        std::lock_guard lock(m);
        got.push_back(msg);
        cv.notify_all();
    }
    // Waits until a message with this data arrived.
    bool waitFor(const std::string& data, std::chrono::milliseconds wait = 2000ms) {
        std::unique_lock lock(m);
        // The check covers what came before the call as well, so a message that arrived early is
        // not missed.
        return cv.wait_for(lock, wait, [&] {
            for (const auto& g : got)
                if (g.data == data)
                    return true;
            return false;
        });
    }
    // A copy taken under the lock, so the test can go through it while more messages arrive.
    std::vector<std::string> datas() {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (const auto& g : got)
            out.push_back(g.data);
        return out;
    }
};

class NetbiosNode : public ::testing::Test {
protected:
    void SetUp() override {
        base = looptest::freeBase({kA, kB, kC}); // free on all three addresses
        ASSERT_NE(base, 0);
        // The cache outlives a single test; an answer left there could stand in for a look-up that
        // should go out to this node.
        clearResolverCache();
        node = std::make_unique<Node>(loopbackConfig("PEERX", kB, base, {kB}));
        node->start();
        // start does not fail on a port in use but leaves that service unbound, so all three are
        // checked before a test relies on them.
        ASSERT_TRUE(node->nameServiceBound() && node->datagramServiceBound() &&
                    node->sessionServiceBound());
    }
    Endpoint nameService() const { return {kB, base}; }
    Endpoint datagramService() const { return {kB, static_cast<std::uint16_t>(base + 1)}; }
    ResolveOptions options() const {
        ResolveOptions o;
        o.broadcasts = {kB};
        o.port = base;
        // Without the system's resolver and without the cache, an answer can only have come from a
        // NetBIOS query of this look-up.
        o.hostResolver = false;
        o.useCache = false;
        return o;
    }
    std::uint16_t base = 0;
    std::unique_ptr<Node> node;
};

TEST_F(NetbiosNode, AnswersQueriesForItsNames) {
    Raw raw({kA, 0});
    struct Case {
        Name name;
        bool broadcast;
        // Three outcomes are kept apart, because a node stays silent on a broadcast for a name it
        // lacks, where others may answer, but denies it when asked directly.
        std::optional<std::uint16_t> flags; // nothing = no answer; 0xFFFF = negative answer
    } cases[] = {
        {Name::fromOem("PEERX", 0x03), true, 0},
        {Name::fromOem("peerx", 0x00), false, 0},
        {Name::fromOem("TESTGRP", 0x00), true, kGroupFlag},
        {Name::fromOem("TESTGRP", 0x03), true, std::nullopt},
        {Name::fromOem("PEERX", 0x20), true, std::nullopt},
        {Name::fromOem("OTHER", 0x03), false, 0xFFFF},
    };
    // Every query gets an id of its own, so a late answer to an earlier one would show up as a
    // mismatch.
    std::uint16_t id = 100;
    for (const Case& c : cases) {
        raw.send(buildNamePacket(makeQuery(++id, c.name, c.broadcast)), nameService());
        // Silence for 300 ms counts as no answer; flags then stays empty and is compared as such.
        auto reply = raw.receive(300ms);
        std::optional<std::uint16_t> flags;
        if (reply) {
            auto p = parseNamePacket(*reply);
            ASSERT_TRUE(p && p->response && p->id == id && p->answers.size() == 1);
            // The answer may spell the name in upper case while the query used small letters, so
            // the comparison ignores case.
            EXPECT_TRUE(p->answers[0].name.sameAs(c.name));
            auto addrs = decodeAddresses(p->answers[0].rdata);
            // A nonzero result code is a denial. It is turned into the marker 0xFFFF so that one
            // comparison at the end covers every case.
            if (p->rcode != 0) {
                flags = 0xFFFF;
            } else {
                ASSERT_EQ(addrs.size(), 1u);
                EXPECT_EQ(addrs[0].address, kB);
                flags = addrs[0].flags;
            }
        }
        EXPECT_EQ(flags, c.flags) << c.name.toString();
    }
}

TEST_F(NetbiosNode, NodeStatusAndResolver) {
    // The status lists the whole name table in a fixed order: the computer name twice, with <00>
    // and <03>, and the workgroup once, marked as a group. <20> is absent, as the query test
    // expects too.
    auto names = queryNodeStatus(kB, options());
    ASSERT_TRUE(names);
    std::vector<std::string> seen;
    for (const auto& e : *names)
        seen.push_back(e.name.toString() + ((e.flags & kGroupFlag) ? " group" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"PEERX<00>", "PEERX<03>", "TESTGRP<00> group"}));

    auto r = resolveName(Name::fromOem("PEERX", 3), options());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->addresses, std::vector<Ipv4>{kB});
    EXPECT_FALSE(r->group);

    // A second member of the group, and the first one asked twice: each
    // address once, however many answers came.
    Node second(loopbackConfig("PEERY", kA, base, {kB}));
    second.start();
    ResolveOptions both = options();
    // Three queries per try, two of them to the same node, so its address comes back more than
    // once and has to be merged.
    both.broadcasts = {kB, kA, kB};
    auto g = resolveName(Name::fromOem("TESTGRP", 0), both);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->group);
    std::sort(g->addresses.begin(), g->addresses.end());
    EXPECT_EQ(g->addresses, (std::vector<Ipv4>{kB, kA}));

    // Broadcasts that reach nobody, then the node asked directly: it answers
    // for its name and denies others at once.
    ResolveOptions direct = options();
    // Nobody listens at this address, so the broadcast part finds nothing and the look-up has to
    // go on to unicastTo.
    direct.broadcasts = {kC};
    direct.unicastTo = kB;
    auto viaUnicast = resolveName(Name::fromOem("PEERX", 0), direct);
    ASSERT_TRUE(viaUnicast);
    EXPECT_EQ(viaUnicast->addresses, std::vector<Ipv4>{kB});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(resolveName(Name::fromOem("OTHER", 0), direct));
    // The broadcast tries take about 750 ms. The denial then has to end the look-up promptly;
    // waiting through another round of tries would pass this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);

    // Nobody answers: three tries of 250 ms, then nothing.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(resolveName(Name::fromOem("NOSUCH", 3), options()));
    auto took = std::chrono::steady_clock::now() - t0;
    // A little under 3 x 250 = 750 ms to allow for timer rounding; a look-up that gave up after
    // two tries would be caught.
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 1500ms);
}

TEST_F(NetbiosNode, AnnouncesItsNamesAtStartAndReleasesThemAtStop) {
    // Bound before the node starts, or the first announcements would be lost. It uses the name
    // service port, since that is where broadcasts to this address go.
    Raw listener({kC, base});
    NodeConfig c = loopbackConfig("PEERZ", kA, base, {kC});
    c.announce = true;
    Node announcing(c);
    announcing.start();
    // Long enough for the three rounds of registrations to finish before stop sends the releases.
    std::this_thread::sleep_for(700ms);
    announcing.stop();
    std::map<std::string, int> seen;
    // The packets have queued up in the socket meanwhile; 300 ms of silence ends the reading.
    while (auto packet = listener.receive(300ms)) {
        auto p = parseNamePacket(*packet);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->opcode == NameOpcode::Registration || p->opcode == NameOpcode::Release);
        if (p->opcode == NameOpcode::Release) {
            ++seen["release " + p->questions[0].name.toString()];
            // The address is checked for registrations, which carry it in the additional record.
            continue;
        }
        ASSERT_EQ(p->additional.size(), 1u);
        auto addrs = decodeAddresses(p->additional[0].rdata);
        ASSERT_EQ(addrs.size(), 1u);
        EXPECT_EQ(addrs[0].address, kA);
        ++seen[p->questions[0].name.toString() + ((addrs[0].flags & kGroupFlag) ? " group" : "")];
    }
    // Three names at three registrations and one release each, and nothing besides: an unexpected
    // name or count would make the maps differ.
    EXPECT_EQ(seen, (std::map<std::string, int>{{"PEERZ<00>", 3},
                                                {"PEERZ<03>", 3},
                                                {"TESTGRP<00> group", 3},
                                                {"release PEERZ<00>", 1},
                                                {"release PEERZ<03>", 1},
                                                {"release TESTGRP<00>", 1}}));
}

TEST_F(NetbiosNode, DefendsItsComputerNameAndTellsOfConflicts) {
    auto raw = std::make_unique<Raw>(Endpoint{kA, base});
    struct Case {
        Name name;
        bool group;
        bool defended;
    } cases[] = {
        {Name::fromOem("PEERX", 0x03), false, true},
        {Name::fromOem("PEERX", 0x00), false, true},
        {Name::fromOem("TESTGRP", 0x00), true, false},
        {Name::fromOem("OTHER", 0x00), false, false},
    };
    std::uint16_t id = 300;
    for (const Case& c : cases) {
        raw->send(buildNamePacket(makeRegistration(++id, c.name, c.group, kA, 300000)),
                  nameService());
        auto reply = raw->receive(300ms);
        // The two unique names of the computer are defended. A group may have many members and a
        // foreign name is none of this node's business, so those claims get no reply.
        EXPECT_EQ(reply.has_value(), c.defended) << c.name.toString();
        if (!reply)
            continue;
        auto p = parseNamePacket(*reply);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->response);
        EXPECT_EQ(p->opcode, NameOpcode::Registration);
        EXPECT_EQ(p->rcode, 6);
        EXPECT_EQ(p->id, id);
    }

    // A node whose name is taken hears the defence and says so once.
    raw.reset();
    // Capturing starts before the twin does, so its one message about the conflict cannot slip
    // past.
    testing::internal::CaptureStderr();
    NodeConfig c = loopbackConfig("PEERX", kA, base, {kB});
    c.announce = true;
    {
        Node twin(c);
        twin.start();
        // Time for the announcements to go out and for the defence to come back. The block then
        // ends the twin before the captured text is taken, so its threads have stopped writing.
        std::this_thread::sleep_for(900ms);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The text is matched up to '<' because either of the computer's two names may be the first to
    // be refused.
    EXPECT_NE(err.find("127.0.0.1 already uses the NetBIOS name PEERX<"), std::string::npos) << err;
    // Both names are contested, in several rounds, and still one line is written.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

std::string datagram(DatagramType type, const Name& to, const std::string& smb,
                     std::uint8_t flags = kFirstFlag, std::uint16_t offset = 0,
                     std::uint16_t id = 1) {
    // Packs an SMB block as a datagram from SENDERA at 127.0.0.2. The defaults give a whole
    // message in one packet: first, no more to come, offset 0. A fragment sets all three values
    // and shares its id with the others.
    Datagram d;
    d.type = type;
    d.flags = flags;
    d.id = id;
    d.sourceIp = kA;
    d.packetOffset = offset;
    d.source = Name::fromOem("SENDERA", 0);
    d.destination = to;
    d.data = smb;
    return buildDatagram(d);
}

std::string messngr(const std::string& data) {
    return smb::buildMailslotWrite({"\\MAILSLOT\\MESSNGR", data});
}

TEST_F(NetbiosNode, DeliversMailslotWritesForItsNames) {
    Inbox inbox;
    // Registered in small letters while the writes name the slot in capitals; the two have to
    // match.
    node->addMailslotHandler("\\mailslot\\messngr",
                             [&](const MailslotMessage& m) { inbox.add(m); });
    Raw raw({kA, 0});
    const auto U = DatagramType::DirectUnique, G = DatagramType::DirectGroup,
               B = DatagramType::Broadcast;
    // A large write in one datagram from the sender; it travels to the handler whole.
    std::string big(60000, 'b');
    // Sent below in three pieces cut at 50 and 100. They share the id 7, each gives its offset,
    // and the last lacks the flag for more, which is how the node knows that the message is
    // complete.
    std::string whole = messngr("fragmented message");
    std::string badOffset = messngr("bad offset");
    // One byte of an otherwise valid write is changed; the datagram has to be dropped without harm
    // to those after it.
    badOffset[57] = static_cast<char>(0xF0);
    struct Case {
        // Serves as the label too: the data is what a case is recognised by when the deliveries
        // are counted, so it differs from case to case.
        std::string data;
        std::vector<std::string> packets;
        bool delivered;
    } cases[] = {
        {"unique 03", {datagram(U, Name::fromOem("PEERX", 3), messngr("unique 03"))}, true},
        {"unique 00", {datagram(U, Name::fromOem("peerx", 0), messngr("unique 00"))}, true},
        {"group 00", {datagram(G, Name::fromOem("TESTGRP", 0), messngr("group 00"))}, true},
        {"group 03", {datagram(G, Name::fromOem("TESTGRP", 3), messngr("group 03"))}, true},
        {"broadcast", {datagram(B, Name::wildcard(), messngr("broadcast"))}, true},
        {"other computer",
         {datagram(U, Name::fromOem("OTHER", 3), messngr("other computer"))},
         false},
        {"server name", {datagram(U, Name::fromOem("PEERX", 0x20), messngr("server name"))}, false},
        {"browse slot",
         {datagram(U, Name::fromOem("PEERX", 3),
                   smb::buildMailslotWrite({"\\MAILSLOT\\BROWSE", "browse slot"}))},
         false},
        {"bad offset", {datagram(U, Name::fromOem("PEERX", 3), badOffset)}, false},
        {"fragmented message",
         {datagram(U, Name::fromOem("PEERX", 3), whole.substr(0, 50), kFirstFlag | kMoreFlag, 0, 7),
          datagram(U, Name::fromOem("PEERX", 3), whole.substr(50, 50), kMoreFlag, 50, 7),
          datagram(U, Name::fromOem("PEERX", 3), whole.substr(100), 0, 100, 7)},
         true},
        {big, {datagram(U, Name::fromOem("PEERX", 3), messngr(big))}, true},
    };
    // Garbage first: the service must keep going.
    for (const std::string& junk : {std::string(), std::string("\x10"), std::string(300, '\xff'),
                                    datagram(U, Name::fromOem("PEERX", 3), "not smb")})
        raw.send(junk, datagramService());
    // One socket to one socket on loopback keeps the order, which both the fragments and the end
    // marker below rely on.
    for (const Case& c : cases)
        for (const auto& p : c.packets)
            raw.send(p, datagramService());
    raw.send(datagram(U, Name::fromOem("PEERX", 3), messngr("end")), datagramService());
    // The marker was sent last, so once it is there the packets before it have been dealt with,
    // and a missing message is known to have been refused rather than late.
    ASSERT_TRUE(inbox.waitFor("end"));
    std::vector<std::string> got = inbox.datas();
    // Counting exactly one also catches a message delivered twice.
    for (const Case& c : cases)
        EXPECT_EQ(std::count(got.begin(), got.end(), c.data), c.delivered ? 1 : 0)
            << c.data.substr(0, 20);
    std::lock_guard lock(inbox.m);
    // The front is the first case, so none of the garbage sent ahead of it reached the handler.
    // Its fields show that the names and the source address of the datagram are passed on.
    EXPECT_EQ(inbox.got.front().source.toString(), "SENDERA<00>");
    EXPECT_EQ(inbox.got.front().destination.toString(), "PEERX<03>");
    EXPECT_EQ(inbox.got.front().sourceIp, kA);
    EXPECT_EQ(inbox.got.front().mailslot, "\\MAILSLOT\\MESSNGR");
}

TEST_F(NetbiosNode, RemovedHandlerIsNotRunningAnyMore) {
    std::atomic<bool> started{false}, finished{false};
    std::atomic<int> calls{0};
    // The handler stays inside for 300 ms, long enough to be removed while it runs. It writes to
    // locals of this test, which is just why removal has to wait for it.
    int id = node->addMailslotHandler("\\MAILSLOT\\MESSNGR", [&](const MailslotMessage&) {
        ++calls;
        started = true;
        std::this_thread::sleep_for(300ms);
        finished = true;
    });
    Raw raw({kA, 0});
    raw.send(datagram(DatagramType::DirectUnique, Name::fromOem("PEERX", 3), messngr("slow")),
             datagramService());
    // Waits at most 200 x 5 ms, one second, until the handler has been entered; removing it
    // earlier would test nothing.
    for (int i = 0; i < 200 && !started; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(started);
    node->removeMailslotHandler(id);
    // True only if removeMailslotHandler returned after the running call had ended, 300 ms after
    // it began. From then on a caller may destroy what the handler uses.
    EXPECT_TRUE(finished);
    raw.send(datagram(DatagramType::DirectUnique, Name::fromOem("PEERX", 3), messngr("late")),
             datagramService());
    // Time enough for the second message to be taken and dropped; the count has to stay at one.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls, 1);
}

// While the delivering thread is held up (a handler, a busy processor), a
// burst of a thousand ordinary datagrams waits in the socket; what even the
// enlarged socket cannot hold is counted, not silently lost.
TEST_F(NetbiosNode, ABurstWaitsWhileTheServiceIsBusyAndWhatOverflowsIsCounted) {
    std::ifstream rmemMax("/proc/sys/net/core/rmem_max");
    long systemMax = 0;
    // If the file cannot be read, systemMax stays 0 and the test is skipped for an ordinary user.
    rmemMax >> systemMax;
    // Root goes on regardless, since on Linux a privileged process may raise a socket's buffer
    // beyond this limit.
    if (geteuid() != 0 && systemMax < Node::kReceiveBufferBytes / 2)
        GTEST_SKIP() << "net.core.rmem_max " << systemMax << " allows no room for a burst";
    // The key under which the overflow counter keeps this queue, and the start of the message it
    // writes.
    const std::string bound = "the NetBIOS datagram socket's receive queue";
    std::mutex m;
    std::condition_variable cv;
    // held tells the test that the handler is stuck on "hold"; release lets it go on. Both are
    // guarded by m.
    bool held = false, release = false;
    std::set<std::string> got;
    node->addMailslotHandler("\\MAILSLOT\\MESSNGR", [&](const MailslotMessage& msg) {
        std::unique_lock lock(m);
        got.insert(msg.data);
        if (msg.data == "hold") {
            held = true;
            cv.notify_all();
            // The wait gives up m, so the test can take the lock to set release. The delivering
            // thread itself stays here, and everything sent meanwhile has to wait in the socket.
            cv.wait(lock, [&] { return release; });
            // Both are reset, so that the second round can use the same handshake.
            release = held = false;
        }
        cv.notify_all();
    });
    Raw raw({kA, 0});
    auto send = [&](const std::string& data) {
        raw.send(datagram(DatagramType::DirectUnique, Name::fromOem("PEERX", 3), messngr(data)),
                 datagramService());
    };
    auto holdThenSend = [&](int count) {
        send("hold");
        {
            std::unique_lock lock(m);
            // Without this wait part of the burst could be delivered before the handler blocks,
            // and the socket would not have to hold it all.
            ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return held; }));
        }
        // The count in front tells the rounds apart, "1000:" from "20000:", and the padding gives
        // each message a realistic size of more than 600 bytes.
        for (int i = 0; i < count; ++i)
            send(std::to_string(count) + ":" + std::to_string(i) + std::string(600, 'x'));
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    };
    // Counts the different messages of a round; got is a set, so one that came twice would count
    // once.
    auto arrived = [&](int count) {
        int n = 0;
        for (const std::string& data : got)
            n += data.starts_with(std::to_string(count) + ":");
        return n;
    };

    // The counter belongs to the process and may not start at zero, so the test works with
    // differences.
    const std::uint64_t before = overflow::counted(bound);
    constexpr int kBurst = 1000;
    holdThenSend(kBurst);
    {
        std::unique_lock lock(m);
        // The burst has to arrive complete, and the counter must not have moved: waiting in the
        // queue is no loss.
        EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return arrived(kBurst) == kBurst; }))
            << arrived(kBurst) << " of " << kBurst;
    }
    EXPECT_EQ(overflow::counted(bound), before);

    // Far more than any receive buffer holds; the kernel tells its drops
    // with the next datagram taken, so one more follows.
    constexpr int kFlood = 20000;
    testing::internal::CaptureStderr();
    // The text alone comes to 12 MB, sent while nothing is being taken out.
    holdThenSend(kFlood);
    send("after");
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return got.contains("after"); }));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::uint64_t counted = overflow::counted(bound) - before;
    EXPECT_GT(counted, 0u);
    // Delivered and counted together cannot exceed what was sent; more would mean that a drop was
    // counted twice or that a delivered message was counted as lost.
    EXPECT_LE(arrived(kFlood) + counted, std::uint64_t(kFlood));
    if (before == 0) // told once per process
        EXPECT_NE(err.find(bound + " is full"), std::string::npos) << err;
}

TEST_F(NetbiosNode, SessionsToItsNames) {
    std::mutex m;
    std::vector<smb::ReceivedMessage> got;
    // Runs on a thread of the node, hence the lock. Returning true accepts the message, which the
    // sender sees as Ok.
    node->setMessageHandler([&](const smb::ReceivedMessage& msg) {
        std::lock_guard lock(m);
        got.push_back(msg);
        return true;
    });
    smb::SendOptions so;
    so.port = static_cast<std::uint16_t>(base + 2);
    so.timeout = 2000ms;
    const Name calling = Name::fromOem("SENDERA", 0);
    // Has to come out whole at the other end, as the check of got[1] shows.
    std::string longText(300, 'L');
    EXPECT_EQ(
        smb::sendMessage(kB, Name::fromOem("PEERX", 3), calling, "SENDERA", "PEERX", "hi", so),
        smb::SendStatus::Ok);
    // Besides its own name the node accepts *SMBSERVER<20>, which is how a caller asks for a
    // computer whose name it does not know, and its own address written as a <20> name.
    EXPECT_EQ(smb::sendMessage(kB, Name::fromOem("*SMBSERVER", 0x20), calling, "SENDERA", "PEERX",
                               longText, so),
              smb::SendStatus::Ok);
    EXPECT_EQ(smb::sendMessage(kB, Name::fromOem("127.0.0.1", 0x20), calling, "SENDERA", "PEERX",
                               "by address", so),
              smb::SendStatus::Ok);
    // Stays set for the last send: the text goes in a single block, and to a group name, which is
    // accepted as well.
    so.singleBlock = true;
    EXPECT_EQ(smb::sendMessage(kB, Name::fromOem("TESTGRP", 3), calling, "SENDERA", "PEERX",
                               "single", so),
              smb::SendStatus::Ok);
    {
        std::lock_guard lock(m);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].text, "hi");
        EXPECT_EQ(got[1].text, longText);
        EXPECT_EQ(got[2].text, "by address");
        EXPECT_EQ(got[3].text, "single");
        EXPECT_EQ(got[0].from, "SENDERA");
        EXPECT_EQ(got[0].sourceIp, kB);
        EXPECT_EQ(got[0].calling, calling);
    }

    struct Refusal {
        Name called;
        bool handler;
        std::uint8_t code;
    } refusals[] = {
        {Name::fromOem("OTHER", 3), true, kCalledNameNotPresent},
        {Name::fromOem("PEERX", 0x1d), true, kCalledNameNotPresent},
        {Name::fromOem("127.0.0.1", 0x03), true, kCalledNameNotPresent},
        {Name::fromOem("PEERX", 3), false, kNotListeningOnCalled},
    };
    // The case without a handler has to stay last, because nothing puts the handler back.
    for (const Refusal& r : refusals) {
        if (!r.handler)
            node->setMessageHandler(nullptr);
        SessionClient s;
        EXPECT_FALSE(s.open({kB, so.port}, r.called, calling, 1000ms));
        // Rejected means that the peer answered with a refusal; the code then tells a name it does
        // not have from a name nobody listens on.
        EXPECT_EQ(s.error(), SessionError::Rejected);
        EXPECT_EQ(s.rejectCode(), r.code) << r.called.toString();
    }
}

TEST_F(NetbiosNode, SessionsAreBounded) {
    NodeConfig c = loopbackConfig("PEERW", kA, base, {kA});
    // Limits small enough to reach quickly: two sessions, 300 ms without a message, frames of
    // 1,000 bytes.
    c.maxSessions = 2;
    c.messageDeadline = 300ms;
    c.maxSessionFrame = 1000;
    Node small(c);
    small.start();
    small.setMessageHandler([](const smb::ReceivedMessage&) { return true; });
    Endpoint at{kA, static_cast<std::uint16_t>(base + 2)};
    const Name called = Name::fromOem("PEERW", 3), calling = Name::fromOem("SENDERA", 0);
    SessionClient one, two, three;
    ASSERT_TRUE(one.open(at, called, calling, 1000ms));
    ASSERT_TRUE(two.open(at, called, calling, 1000ms));
    // Both places are taken, so the third is refused with a reason the caller can read, and not
    // just cut off.
    EXPECT_FALSE(three.open(at, called, calling, 1000ms));
    EXPECT_EQ(three.rejectCode(), kInsufficientResources);
    // An idle session is closed by the server; a frame over the limit too.
    auto t0 = std::chrono::steady_clock::now();
    // Nothing was sent on this session. The receive ends because the server closes it at the
    // deadline, well before the 3,000 ms given here.
    EXPECT_FALSE(one.receive(3000ms));
    EXPECT_EQ(one.error(), SessionError::Closed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    two.send(std::string(1001, 'x'), 1000ms);
    EXPECT_FALSE(two.receive(3000ms));
    EXPECT_EQ(two.error(), SessionError::Closed);
    // Room again once those are gone.
    std::this_thread::sleep_for(400ms);
    // The client that was refused can be used again for a new attempt.
    EXPECT_TRUE(three.open(at, called, calling, 1000ms));
}

// A session opened from a chosen loopback address, held by the test.
struct PeerSession {
    int fd = -1;
    std::string answer; // the session response's type and code bytes; empty without one
    // Connects from the given address, since the limits under test count sessions by address. wait
    // bounds the time for the answer: when it runs out, answer stays empty but the socket stays
    // open, so the object can go on holding a place in the service.
    PeerSession(Ipv4 from, Endpoint to, std::chrono::milliseconds wait) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 on the source side lets several sessions come from the same address.
        sockaddr_in src = sock::toSockaddr({from, 0}), dst = sock::toSockaddr(to);
        if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 ||
            !sock::sendAll(
                fd, buildSessionRequest(Name::fromOem("PEERW", 3), Name::fromOem("SENDERA", 0)),
                1000ms))
            return;
        std::string h, code;
        if (sock::recvExact(fd, 4, h, wait) == sock::ReadResult::Ok) {
            auto header = parseSessionHeader(h);
            // An acceptance has no payload and a refusal has one byte, the code; anything longer
            // is not read.
            if (header && header->length <= 1)
                sock::recvExact(fd, header->length, code, 1000ms);
            answer = h.substr(0, 1) + code;
        }
    }
    // Closing the socket is what gives the place back to the service.
    ~PeerSession() { close(fd); }
    bool positive() const { return answer == "\x82"; }
    bool refused() const { return answer == std::string("\x83") + char(kInsufficientResources); }
    // Whether the server closed the session (within `wait`).
    bool closedWithin(std::chrono::milliseconds wait) const {
        std::string byte;
        // A byte that arrives or a wait that runs out both give false; only an end of the
        // connection counts.
        return sock::recvExact(fd, 1, byte, wait) == sock::ReadResult::Closed;
    }
    void send(SessionPacketType type, const std::string& payload) const {
        sock::sendAll(fd, buildSessionPacket(type, payload), 1000ms);
    }
};

// An address may hold a handful of sessions, more wait their turn briefly;
// a full service lets another address in; nothing keeps a session open
// past its deadline but messages.
TEST_F(NetbiosNode, OnePeerCannotHoldTheSessionServiceForOthers) {
    // Six sessions in all, two for an address, 400 ms to wait for a turn, 800 ms without a
    // message. The timings in this test are all set against these last two numbers.
    NodeConfig c = loopbackConfig("PEERW", kA, base, {kA});
    c.maxSessions = 6;
    c.maxSessionsPerPeer = 2;
    c.sessionTurnWait = 400ms;
    c.messageDeadline = 800ms;
    Node small(c);
    small.start();
    std::atomic<int> messages{0};
    // The comma counts the message and then returns true to accept it.
    small.setMessageHandler([&](const smb::ReceivedMessage&) { return ++messages, true; });
    const Endpoint at{kA, static_cast<std::uint16_t>(base + 2)};
    const Ipv4 flooder = 0x7F000004, other = 0x7F000005;
    using Clock = std::chrono::steady_clock;

    // Two served; a third waits and is served when one ends, a fourth is
    // refused once its turn did not come.
    auto first = std::make_unique<PeerSession>(flooder, at, 1000ms);
    // The constructor returns once the answer is in, so after this line the flooder's two places
    // are taken.
    PeerSession second(flooder, at, 1000ms);
    ASSERT_TRUE(first->positive() && second.positive());
    // Frees a place after 150 ms, inside the 400 ms that the third session may wait.
    std::thread closer([&] {
        std::this_thread::sleep_for(150ms);
        first.reset();
    });
    // Blocks here until first is gone, so the positive answer shows a turn that was waited for.
    PeerSession third(flooder, at, 1000ms);
    closer.join();
    EXPECT_TRUE(third.positive());
    auto t0 = Clock::now();
    // second and third hold the two places. At about 150 + 400 = 550 ms the turn has not come, and
    // second's own deadline of 800 ms has not passed yet, so no place is freed in time.
    PeerSession fourth(flooder, at, 2000ms);
    EXPECT_TRUE(fourth.refused());
    // The refusal came after the wait for a turn and not at once; the 50 ms less than 400 allow
    // for timing.
    EXPECT_GE(Clock::now() - t0, 350ms);

    // Keep-alives do not hold a session; a message each 300 ms does.
    std::thread keepAlive([&] {
        // Twelve keep-alives, one each 100 ms, last 1.2 s and so reach past second's deadline.
        for (int i = 0; i < 12; ++i, std::this_thread::sleep_for(100ms))
            second.send(SessionPacketType::KeepAlive, {});
    });
    for (int i = 0; i < 5; ++i) {
        third.send(SessionPacketType::Message, smb::buildSendMessage("SENDERA", "PEERW", "m"));
        std::string reply;
        // The reply is read in two steps, the 4-byte header and then the length it gives. Left
        // unread, the rest would be taken for the header of the next reply.
        EXPECT_EQ(sock::recvExact(third.fd, 4, reply, 1000ms), sock::ReadResult::Ok) << i;
        std::string rest;
        sock::recvExact(third.fd, parseSessionHeader(reply)->length, rest, 1000ms);
        std::this_thread::sleep_for(300ms);
    }
    keepAlive.join();
    EXPECT_EQ(messages, 5); // 1.5 s of messages: past the deadline and still open
    EXPECT_TRUE(second.closedWithin(100ms)) << "kept alive past its deadline";

    // The flooder fills the service (one served, the rest waiting); its next
    // is refused at once, another address's session is served.
    std::vector<std::unique_ptr<PeerSession>> flood;
    std::vector<std::thread> openers;
    std::mutex m;
    // With third still open these five make six, the service's limit. Each constructor gives up
    // waiting for an answer after 100 ms, but the connections stay in flood and keep waiting for a
    // turn, so the service is full once the threads have ended.
    for (int i = 0; i < 5; ++i)
        openers.emplace_back([&] {
            auto s = std::make_unique<PeerSession>(flooder, at, 100ms);
            // The openers run at the same time and share the vector; the lock is taken after the
            // session is made, so they do not hold each other up.
            std::lock_guard lock(m);
            flood.push_back(std::move(s));
        });
    for (auto& o : openers)
        o.join();
    t0 = Clock::now();
    PeerSession more(flooder, at, 1000ms);
    EXPECT_TRUE(more.refused());
    // Less than the 400 ms of a turn's wait: in a full service a peer that already has more than
    // its share gets no place to wait in.
    EXPECT_LT(Clock::now() - t0, 300ms);
    // The service is as full as it was a moment ago, but this address holds nothing yet, so the
    // node makes room for it at the cost of the flooder.
    PeerSession newcomer(other, at, 1000ms);
    EXPECT_TRUE(newcomer.positive());
    // Measured from before the refusal, so both together took less than one wait for a turn.
    EXPECT_LT(Clock::now() - t0, 400ms);
}

// The thread sanitizer's runtime has a thread of its own that wakes every 100 ms.
#if defined(__SANITIZE_THREAD__)
constexpr long kRuntimeWakeupsPerSecond = 11;
#else
// Added to the limit in the idle test, so that an ordinary build allows for no extra wake-ups.
constexpr long kRuntimeWakeupsPerSecond = 0;
#endif

// Context switches of every thread of this process so far.
long contextSwitches() {
    long sum = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // The pattern matches two lines of a thread's status, the voluntary and the nonvoluntary
        // switches, and both are added. A thread that ended since the directory was listed gives
        // no lines and adds nothing.
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                sum += std::stol(line.substr(line.find(':') + 1));
    }
    return sum;
}

TEST_F(NetbiosNode, IdleServicesSleepUntilAPacketComesOrTheNodeStops) {
    std::this_thread::sleep_for(100ms); // started and settled
    // The count covers the whole process, the node's threads and this one. Taken before and after
    // a second of silence, its growth is what the idle services cost.
    const long before = contextSwitches();
    std::this_thread::sleep_for(1s);
    // this thread's own sleep is one; polling threads would add several a second
    EXPECT_LE(contextSwitches() - before, 2 + kRuntimeWakeupsPerSecond);
    // Sleeping must not mean deaf: a query still wakes the name service.
    EXPECT_TRUE(resolveName(Name::fromOem("PEERX", 3), options())); // still answering
}

TEST_F(NetbiosNode, FiftyNetSendsAtOnceAreAllAnswered) {
    std::atomic<int> got{0};
    node->setMessageHandler([&](const smb::ReceivedMessage&) {
        // Keeps the sessions open long enough to overlap, so that they compete for the places one
        // address may have and some may have to wait for a turn.
        std::this_thread::sleep_for(20ms); // each session lasts a while
        ++got;
        return true;
    });
    smb::SendOptions so;
    so.port = static_cast<std::uint16_t>(base + 2);
    constexpr int kSends = 50;
    // Holds every sender until the last thread is running; without it the early ones could be done
    // before the others start.
    std::latch start(kSends);
    std::atomic<int> ok{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSends; ++i)
        senders.emplace_back([&, i] {
            start.arrive_and_wait();
            // The comparison comes before the addition, so a send adds 1 when its status is Ok and
            // 0 otherwise.
            ok += smb::sendMessage(kB, Name::fromOem("PEERX", 3), Name::fromOem("SENDERA", 0),
                                   "SENDERA", "PEERX", "at once " + std::to_string(i),
                                   so) == smb::SendStatus::Ok;
        });
    for (std::thread& t : senders)
        t.join();
    // Both sides are counted: what the senders were told and what the handler saw have to agree.
    EXPECT_EQ(ok, kSends);
    EXPECT_EQ(got, kSends);
}

TEST_F(NetbiosNode, SendsByNameGroupWildcardAndAddress) {
    Inbox inbox;
    node->addMailslotHandler("\\MAILSLOT\\MESSNGR",
                             [&](const MailslotMessage& m) { inbox.add(m); });
    std::mutex m;
    std::vector<std::string> messages;
    node->setMessageHandler([&](const smb::ReceivedMessage& msg) {
        std::lock_guard lock(m);
        // Recipient and text together, so that one comparison at the end checks which name a
        // message was sent to.
        messages.push_back(msg.to + ":" + msg.text);
        return true;
    });
    Node sender(loopbackConfig("SENDERA", kA, base, {kB}));
    sender.start();
    struct Case {
        std::string target;
        const char* destination;
    } cases[] = {
        {"peerx", "PEERX<03>"},
        {"TESTGRP", "TESTGRP<00>"},
        {"*", "TESTGRP<00>"},
        {"127.0.0.1", "PEERX<03>"},
    };
    for (const Case& c : cases) {
        // Different for each target, so that waitFor cannot be satisfied by the message of an
        // earlier case.
        std::string data = "to " + c.target;
        EXPECT_EQ(sender.writeMailslot(c.target, "\\MAILSLOT\\MESSNGR", data), WriteStatus::Ok);
        ASSERT_TRUE(inbox.waitFor(data)) << c.target;
        std::lock_guard lock(inbox.m);
        // A computer is written to under <03> and a group under <00>. The wildcard goes to the
        // sender's workgroup, and for an address the node first finds out the computer's name.
        EXPECT_EQ(inbox.got.back().destination.toString(), c.destination);
        EXPECT_EQ(inbox.got.back().source.toString(), "SENDERA<00>");
    }
    EXPECT_EQ(sender.writeMailslot("NOSUCH", "\\MAILSLOT\\MESSNGR", "x"),
              WriteStatus::NameNotFound);
    EXPECT_EQ(sender.writeMailslot("", "\\MAILSLOT\\MESSNGR", "x"), WriteStatus::BadTarget);
    // 16 characters, one more than a name may have, so the target is refused rather than cut and
    // sent to some other name.
    EXPECT_EQ(sender.writeMailslot("SIXTEEN-LETTERS-", "\\MAILSLOT\\MESSNGR", "x"),
              WriteStatus::BadTarget);
    // The target exists, so the length is the reason for this refusal.
    EXPECT_EQ(sender.writeMailslot("PEERX", "\\MAILSLOT\\MESSNGR", std::string(70000, 'x')),
              WriteStatus::TooLong);

    EXPECT_EQ(sender.sendMessage("PEERX", "", "by name"), smb::SendStatus::Ok);
    // Given just an address, the message still reaches the handler with PEERX as its recipient.
    EXPECT_EQ(sender.sendMessage("127.0.0.1", "ВАСЯ", "by address"), smb::SendStatus::Ok);
    EXPECT_EQ(sender.sendMessage("NOSUCH", "", "x"), smb::SendStatus::NameNotFound);
    std::lock_guard lock(m);
    // The send to NOSUCH left no trace: two messages arrived, in the order they were sent.
    EXPECT_EQ(messages, (std::vector<std::string>{"PEERX:by name", "PEERX:by address"}));
}

TEST_F(NetbiosNode, AWriteToANameNobodyHasAsksTheLanOnce) {
    // The sender's broadcasts reach only this listener, which answers nothing.
    Raw listener({kC, base});
    Node sender(loopbackConfig("SENDERB", kA, base, {kC}));
    // Returns after the look-up has given up, so by then its queries are waiting in the listener's
    // socket.
    EXPECT_EQ(sender.writeMailslot("NOBODYHERE", "\\MAILSLOT\\MESSNGR", "x"),
              WriteStatus::NameNotFound);
    std::vector<std::string> asked;
    // A short wait is enough for that reason. Packets other than name queries are passed over.
    while (auto packet = listener.receive(50ms))
        if (auto p = parseNamePacket(*packet); p && !p->response && !p->questions.empty())
            asked.push_back(p->questions[0].name.toString());
    // one look-up: its three tries, for <00> only
    EXPECT_EQ(asked, std::vector<std::string>(3, "NOBODYHERE<00>"));
}

TEST_F(NetbiosNode, PortInUseIsReportedOnceAndSendingWorks) {
    testing::internal::CaptureStderr();
    // The same address and ports as the fixture's node, so none of the three services can be
    // bound; start returns all the same.
    Node clash(loopbackConfig("PEERX", kB, base, {kB}));
    clash.start();
    // A second node with the same trouble must add no lines, since these ports have been reported
    // already.
    Node again(loopbackConfig("PEERX", kB, base, {kB}));
    again.start();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(clash.nameServiceBound() || clash.datagramServiceBound() ||
                 clash.sessionServiceBound());
    // The holder is named: here the test itself.
    const std::string holder = "(pid " + std::to_string(getpid()) + ") holds it";
    // The message names the setting that moves the port too, so a user can act on it.
    for (const std::string what : {std::string("UDP port"), std::string("TCP port"), holder,
                                   std::string("WISPEL_NBT_DGRAM_PORT")})
        EXPECT_NE(err.find(what), std::string::npos) << what;
    auto lines = std::count(err.begin(), err.end(), '\n');
    EXPECT_EQ(lines, 6) << err; // two lines per port, each port once
    // Without its own datagram socket the node still sends.
    Inbox inbox;
    node->addMailslotHandler("\\MAILSLOT\\MESSNGR",
                             [&](const MailslotMessage& m) { inbox.add(m); });
    // The datagram goes out although the node has no port of its own, and it reaches the node that
    // holds the port.
    EXPECT_EQ(clash.writeMailslot("127.0.0.1", "\\MAILSLOT\\MESSNGR", "still sends"),
              WriteStatus::Ok);
    EXPECT_TRUE(inbox.waitFor("still sends"));
}

TEST_F(NetbiosNode, SilentPeerCostsAtMostTheWholeSendTime) {
    // Accepts connections (the kernel does) but never answers.
    int mute = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = sock::toSockaddr({kC, static_cast<std::uint16_t>(base + 2)});
    ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // From here on the kernel completes connections by itself, so the sender gets as far as the
    // session request and then waits for an answer.
    listen(mute, 4);
    smb::SendOptions so;
    so.port = static_cast<std::uint16_t>(base + 2);
    // A single step may take 2,000 ms but the whole send only 600, so the total has to end the
    // wait.
    so.timeout = 2000ms;
    so.total = 600ms;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(smb::sendMessage(kC, Name::fromOem("MUTE", 3), Name::fromOem("SENDERA", 0), "A",
                               "MUTE", "text", so),
              smb::SendStatus::Unreachable); // the sender reads "no answer"
    // Leaves 400 ms over the total and lies well below the timeout of a single step, so it shows
    // which of the two limits applied.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
    close(mute);
}

TEST_F(NetbiosNode, SenderOnlyNodeBindsNothingAndSends) {
    Inbox inbox;
    node->addMailslotHandler("\\MAILSLOT\\MESSNGR",
                             [&](const MailslotMessage& m) { inbox.add(m); });
    NodeConfig c = loopbackConfig("PEERX", kB, base, {kB}); // our node's very ports
    c.serve = false;
    // Asked for as well, to show that a node which does not serve stays quiet even so.
    c.announce = true;
    testing::internal::CaptureStderr();
    Node sender(c);
    sender.start();
    // Running and serving are two things: the node can send with all its services unbound.
    EXPECT_TRUE(sender.running());
    EXPECT_FALSE(sender.nameServiceBound() || sender.datagramServiceBound() ||
                 sender.sessionServiceBound());
    EXPECT_EQ(sender.writeMailslot("PEERX", "\\MAILSLOT\\MESSNGR", "sender only"), WriteStatus::Ok);
    EXPECT_TRUE(inbox.waitFor("sender only"));
    // The ports are taken by the fixture's node, so an attempt to bind them would have been
    // reported here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(NodeConfig, PortsComeFromThePlatformSettings) {
    // Cleared first so that the defaults checked below do not depend on the environment the tests
    // are run in.
    for (const char* v : {"WISPEL_NBT_BROADCAST", "WISPEL_NBT_BIND", "WISPEL_NBT_HOST_RESOLVER"})
        unsetenv(v);
    setenv("WISPEL_NBT_NAME_PORT", "20137", 1);
    setenv("WISPEL_NBT_DGRAM_PORT", "20138", 1);
    setenv("WISPEL_NBT_SESSION_PORT", "20139", 1);
    setenv("WISPEL_COMPUTERNAME", "pc1", 1);
    // Makes the platform settings follow the environment just set, before the configuration is
    // built from them.
    platform::reload();
    NodeConfig c = NodeConfig::fromPlatform();
    EXPECT_EQ(c.namePort, 20137);
    EXPECT_EQ(c.datagramPort, 20138);
    EXPECT_EQ(c.sessionPort, 20139);
    // Set in small letters and turned to capitals, the form NetBIOS names are compared in.
    EXPECT_EQ(c.computerName, "PC1");
    EXPECT_TRUE(c.broadcasts.empty());
    EXPECT_EQ(c.bindAddress, kAnyAddress);
    EXPECT_TRUE(c.hostResolver);
    setenv("WISPEL_NBT_BROADCAST", "127.0.0.1,bogus,10.77.0.255", 1);
    setenv("WISPEL_NBT_BIND", "127.0.0.2", 1);
    setenv("WISPEL_NBT_HOST_RESOLVER", "0", 1);
    // No reload comes before this call: the broadcast, bind and resolver settings are read from
    // the environment as the configuration is built.
    c = NodeConfig::fromPlatform();
    // The entry that is no address is skipped and the others keep their order; 0x0A4D00FF is
    // 10.77.0.255.
    EXPECT_EQ(c.broadcasts, (std::vector<Ipv4>{kLoopback, 0x0A4D00FF}));
    EXPECT_EQ(c.bindAddress, kA);
    EXPECT_FALSE(c.hostResolver);
    // The environment belongs to the whole process, so the settings are removed and the platform
    // reloaded for the tests that follow.
    for (const char* v : {"WISPEL_NBT_NAME_PORT", "WISPEL_NBT_DGRAM_PORT",
                          "WISPEL_NBT_SESSION_PORT", "WISPEL_COMPUTERNAME", "WISPEL_NBT_BROADCAST",
                          "WISPEL_NBT_BIND", "WISPEL_NBT_HOST_RESOLVER"})
        unsetenv(v);
    platform::reload();
}

} // namespace

namespace {

TEST(NodeConfig, ProcessNodeTakesItsConfigurationOnce) {
    NodeConfig c;
    c.computerName = "PROCNODE";
    c.workgroup = "TESTGRP";
    // Without serving, the node takes no ports, so this test cannot collide with whatever else
    // runs on the machine.
    c.serve = false;
    c.hostResolver = false;
    // Has to come before the first call of Node::process, which makes the node from this
    // configuration and starts it. The node then lasts beyond this test, so another test in the
    // same process would find it already set up.
    ASSERT_TRUE(Node::configureProcess(c));
    Node& n = Node::process();
    EXPECT_EQ(n.config().computerName, "PROCNODE");
    EXPECT_TRUE(n.running());
    EXPECT_FALSE(n.datagramServiceBound());
    c.computerName = "LATER";
    // Refused because the node exists by now; the later name changes nothing, as the next check
    // shows.
    EXPECT_FALSE(Node::configureProcess(c));
    EXPECT_EQ(Node::process().config().computerName, "PROCNODE");
}

} // namespace
