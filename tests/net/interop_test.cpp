// SPDX-License-Identifier: GPL-3.0-or-later
// Interoperability on the namespace lab: our sender against a real Samba,
// real Samba clients against our receiver, and two copies of ours.
#include "net/net_world.h"

#include "support/test_support.h"
#include "winapi/codepage.h"
#include "winapi/netbios/resolver.h"
#include "winapi/netbios/session.h"
#include "winapi/netbios/socket_util.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using lab::Ms;

namespace {

// Checks on a lab network that messages cross between our sender and receiver, Samba's, and bytes
// put together by hand. The helpers build texts and datagrams and take captured data apart,
// without using our own sender. Outgoing tests run net::send and read the result from Samba's
// spool, a peer's next(), nmbd's log or a packet capture; incoming ones send with smbclient or
// sendUdp and read next(). The spool is cleared before a message is awaited there, and next()
// hands out one message at a time, so a test has to take what it caused before it sends more.
std::string oem(const std::string& utf8) {
    return codepage::fromUtf8(utf8, codepage::Page::Oem);
}

// A Cyrillic text of exactly `chars` characters with spaces and punctuation.
std::string cyrillic(std::size_t chars) {
    // Kept as UTF-32 so that size() counts characters and not bytes; the text repeats the pool
    // until it is long enough.
    const std::u32string pool = U"Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    std::u32string s;
    while (s.size() < chars)
        s += pool[s.size() % pool.size()];
    std::string utf8;
    for (char32_t c : s) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Two-byte UTF-8 reaches up to U+07FF, and the pool stays below that. For С, U+0421,
            // 0x421 >> 6 is 0x10, giving D0, and the low six bits, 0x21, give A1.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// First-level encoded NetBIOS name (RFC 1001 14.1), empty scope; "*" is
// padded with NULs.
std::string encodedName(const std::string& name, unsigned char suffix) {
    std::string raw = name;
    // Cuts or pads the name to 15 bytes, so that the suffix lands in the sixteenth.
    raw.resize(15, name == "*" ? '\0' : ' ');
    raw += static_cast<char>(suffix);
    // 0x20 is the label length, 32, as each of the 16 bytes becomes two letters: an O, 0x4F, turns
    // into E and P. With the closing zero byte the result is 34 bytes long.
    std::string out(1, '\x20');
    for (unsigned char c : raw) {
        out += static_cast<char>('A' + (c >> 4));
        out += static_cast<char>('A' + (c & 15));
    }
    out += '\0';
    return out;
}

// Low byte first, so 0x0057 goes out as 57 00; bits above the sixteenth are lost.
void put16le(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// A \MAILSLOT\MESSNGR write as a Windows host sends it, built here by hand so
// that our receiver is checked against the wire format and not against our
// own sender.
std::string messengerDatagram(unsigned char type, const std::string& srcIp, const std::string& from,
                              const std::string& to, unsigned char toSuffix,
                              const std::string& data) {
    const std::string slot = "\\MAILSLOT\\MESSNGR";
    std::string smb = "\xFFSMB\x25";
    smb.append(27, '\0'); // status, flags, ids: all zero
    smb += '\x11';        // word count 17
    // Offsets count from the start of the SMB header: 32 bytes of header, 1 for the word count, 34
    // for the 17 words, 2 for the byte count, then the slot name of 17 characters and its NUL,
    // which makes 87. A change to the fields before the data has to be carried over here.
    const unsigned dataOffset = 32 + 1 + 34 + 2 + static_cast<unsigned>(slot.size()) + 1;
    // The first 4 of the 17 words: parameter and data totals, then the largest reply sizes, zero
    // as no answer is expected.
    unsigned words[] = {0, static_cast<unsigned>(data.size()), 0, 0};
    for (unsigned w : words)
        put16le(smb, w);
    smb += '\0';              // max setup count
    smb += '\0';              // reserved
    put16le(smb, 0);          // flags
    smb.append(4, '\0');      // timeout
    put16le(smb, 0);          // reserved
    put16le(smb, 0);          // parameter count
    put16le(smb, dataOffset); // parameter offset
    put16le(smb, static_cast<unsigned>(data.size()));
    put16le(smb, dataOffset);
    // Three setup words follow, the last of the 17: operation, priority and class.
    smb += '\x03';
    smb += '\0';
    put16le(smb, 1); // mailslot write
    put16le(smb, 1); // priority
    put16le(smb, 2); // class 2
    put16le(smb, static_cast<unsigned>(slot.size() + 1 + data.size()));
    smb += slot;
    smb += '\0';
    smb += data;

    // The body comes first because the 14-byte datagram header holds its length: two encoded names
    // of 34 bytes and the SMB, without the header itself. Numbers in this header are big-endian,
    // unlike those in the SMB.
    std::string body = encodedName(from, 0x00) + encodedName(to, toSuffix) + smb;
    std::string d(1, static_cast<char>(type));
    d += '\x02';
    d += "\x12\x34";
    in_addr a{};
    inet_pton(AF_INET, srcIp.c_str(), &a);
    // s_addr is already in network order, so its bytes are copied as they stand.
    d.append(reinterpret_cast<const char*>(&a.s_addr), 4);
    // The length is given because the first byte is a NUL, which would end a plain literal.
    d += std::string("\x00\x8A", 2); // source port 138
    d += static_cast<char>(body.size() >> 8);
    d += static_cast<char>(body.size() & 0xFF);
    d += std::string("\0\0", 2);
    return d + body;
}

void sendUdp(const std::string& srcIp, const std::string& dstIp, const std::string& payload) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    // Port 138 matches the source port messengerDatagram writes into its header. The bind below
    // needs srcIp to belong to the host the call runs in, which is why the caller goes through
    // inHost.
    src.sin_port = htons(138);
    inet_pton(AF_INET, srcIp.c_str(), &src.sin_addr);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
    int on = 1;
    // Without SO_BROADCAST the kernel refuses a send to a broadcast address.
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in dst = src;
    inet_pton(AF_INET, dstIp.c_str(), &dst.sin_addr);
    EXPECT_EQ(
        sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst),
        static_cast<ssize_t>(payload.size()));
    close(s);
}

// A NUL closes a part, so two closed strings give two parts with no empty one at the end. Empty
// parts in between are kept, and so is a tail without a NUL.
std::vector<std::string> splitNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    if (start < bytes.size())
        parts.push_back(bytes.substr(start));
    return parts;
}

} // namespace

// The oracle first: a Samba client reaches the Samba peer's spool.
TEST(Lab, SambaClientMessageIsSpooled) {
    NET_WORLD();
    W->samba.clearSpool();
    auto conf = W->lab.clientConf(W->tools(), "TOOLS", net::kGroup);
    auto r =
        W->lab.exec(W->tools(), {"smbclient", "-s", conf, "-M", net::kSamba, "-U", "TOOLS", "-N"},
                    10s, {}, "Проверка лаборатории");
    ASSERT_TRUE(r.ok()) << r.err;
    auto got = W->samba.waitMessages(1, 5s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, "TOOLS");
    EXPECT_EQ(got[0].called, "peerb");
    EXPECT_EQ(got[0].text, "Проверка лаборатории");
}

TEST(NetSendToSamba, TextArrivesWithSender) {
    NET_WORLD();
    NEED_PROGRAM("wispel-send");
    struct Case {
        std::string target, text;
    } cases[] = {
        {net::kSamba, "Привет"}, {net::kSamba, cyrillic(895)}, {W->samba.host().ip, "По адресу"}};
    for (const auto& [target, text] : cases) {
        SCOPED_TRACE(target);
        W->samba.clearSpool();
        auto r = net::send({target, text});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        auto got = W->samba.waitMessages(1, 5s);
        ASSERT_EQ(got.size(), 1u) << text.size();
        EXPECT_EQ(got[0].from, net::kSender);
        EXPECT_EQ(got[0].ip, W->tools().ip);
        // The peer's name is expected even when the target was its address, so the sender has to
        // call it by name in that case too.
        EXPECT_EQ(got[0].called, "peerb");
        EXPECT_EQ(got[0].text, text);
    }
}

// Each failure says its reason and exits with its own status.
TEST(NetSendFailures, ReasonAndExitStatus) {
    NET_WORLD();
    NEED_PROGRAM("wispel-send");
    const struct {
        lab::Args args;
        int exitCode;
        const char* reason;
    } cases[] = {
        {{"NOSUCHPC", "никому"}, 3, "Компьютер не найден"},
        {{"10.79.0.99", "в пустоту"}, 4, "Нет ответа"}, // nobody has the address
        {{"--mailslot", "NOSUCHPC", "никому"}, 3, "Компьютер не найден"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2]);
        auto r = net::send(c.args);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    auto help = net::send({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: wispel-send", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    auto wrong = net::send({});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
}

// What wispel-send --mailslot puts on the wire, to a group and to a computer.
TEST(MailslotOnWire, AddressedAsWindowsDoes) {
    NET_WORLD();
    NEED_PROGRAM("wispel-send");
    // nmbd at level 4 logs every datagram it takes: a real receiver's verdict
    ASSERT_TRUE(W->samba.setDebugLevel("nmbd", 4));
    const auto logStart = testsupport::readFile(W->samba.logPath("nmbd")).size();
    lab::Capture cap(W->lab, W->lab.hubNs(), "br0", "udp port 138", 60);
    struct Want {
        std::string target, text, dst, type, to;
        bool flag = true; // --mailslot; without it a group still goes by mailslot
    } wants[] = {
        {net::kGroup, "Всем привет", W->lab.broadcast(), "17", "LABGRP<00>"},
        {net::kSamba, "Лично", W->samba.host().ip, "16", "PEERB<03>"},
        {"*", "Своей группе", W->lab.broadcast(), "17", "LABGRP<00>"},
        {W->samba.host().ip, "По адресу", W->samba.host().ip, "16", "PEERB<03>"},
        {"labgrp", "Группе по её имени", W->lab.broadcast(), "17", "LABGRP<00>", false},
    };
    for (const auto& w : wants) {
        lab::Args args{w.target, w.text};
        if (w.flag)
            args.insert(args.begin(), "--mailslot");
        auto r = net::send(args);
        ASSERT_EQ(r.exitCode, 0) << w.target << r.err;
    }
    cap.stop();
    W->samba.setDebugLevel("nmbd", 1);
    const auto log = testsupport::readFile(W->samba.logPath("nmbd")).substr(logStart);
    for (const char* to : {"LABGRP<00>", "PEERB<03>"})
        EXPECT_NE(log.find(std::string("datagram from SENDD<00> to ") + to), std::string::npos)
            << to << " not taken by nmbd:\n"
            << log;
    EXPECT_EQ(log.find("malformed"), std::string::npos) << log;
    auto rows =
        cap.fields("mailslot.name == \"\\\\MAILSLOT\\\\MESSNGR\" && ip.src == " + W->tools().ip,
                   {"ip.dst", "nbdgm.type", "nbdgm.source_name", "nbdgm.destination_name",
                    "nbdgm.src.port", "data.data", "udp.srcport"});
    ASSERT_EQ(rows.size(), std::size(wants));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(wants[i].target);
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[0], wants[i].dst);
        EXPECT_EQ(row[1], wants[i].type);
        EXPECT_EQ(row[2], "SENDD<00>");
        EXPECT_EQ(row[3], wants[i].to);
        EXPECT_EQ(row[4], row[6]); // a sender binds no well-known port
        std::string data = lab::fromHex(row[5]);
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data.back(), '\0');
        auto f = splitNul(data);
        ASSERT_EQ(f.size(), 4u) << row[5];
        EXPECT_EQ(f[0], net::kSender);
        EXPECT_EQ(f[1], wants[i].target); // the recipient as the user wrote it
        EXPECT_EQ(f[2], oem(wants[i].text));
        EXPECT_TRUE(std::regex_match(f[3], std::regex("[0-9]+([.,][0-9]+)?"))) << f[3];
    }
}

// What is too long for one datagram goes in parts that every receiver
// takes, from a sender on a computer where our program holds the ports.
TEST(MailslotOnWire, LongTextInPartsThatNmbdAndA9xCopyTake) {
    NET_WORLD();
    NEED_PROGRAM("wispel-send");
    NEED_PROGRAM("wispel-labpeer");
    auto holder = net::startPeer(W->tools(), net::kSender, "nt");
    auto w9x = net::startPeer(W->second(), "OURC", "9x");
    ASSERT_TRUE(holder && w9x);
    ASSERT_TRUE(W->samba.setDebugLevel("nmbd", 4));
    const auto logStart = testsupport::readFile(W->samba.logPath("nmbd")).size();
    lab::Capture cap(W->lab, W->lab.hubNs(), "br0", "udp port 138", 60);
    const std::string text = cyrillic(895);
    // With the layout of messengerDatagram the headers take 14 + 68 + 87 = 169 bytes. These 408
    // characters add at least 408, so one datagram would have 577 bytes or more, past the 576
    // checked below, and the text has to be split.
    const std::string group = "Группе: " + cyrillic(400);
    struct Send {
        lab::Args args;
        std::string family;
    } sends[] = {
        {{"--mailslot", "OURC", text}, "nt"},
        {{net::kGroup, group}, "9x"},
        {{net::kSamba, "Net Send рядом с программой"}, "nt"},
    };
    for (const Send& s : sends) {
        auto r = net::send(s.args, s.family);
        EXPECT_EQ(r.exitCode, 0) << s.args[0];
        EXPECT_EQ(r.out + r.err, "") << s.args[0]; // only its own result, and that is success
    }
    cap.stop();
    W->samba.setDebugLevel("nmbd", 1);

    // The copy gets every part, in order; the group's parts follow.
    for (const std::string& whole : {text, group}) {
        std::string joined;
        int parts = 0;
        // Goes by length, since the number of parts is not fixed. Parts are joined with the space
        // at which the text was cut, and if messages run out, the ASSERT on the field count ends
        // the loop.
        while (joined.size() < whole.size()) {
            auto m = w9x->next();
            ASSERT_EQ(m.size(), 4u) << w9x->process->output();
            EXPECT_EQ(m[1], net::kSender);
            joined += (joined.empty() ? "" : " ") + m[3];
            ++parts;
        }
        EXPECT_EQ(joined, whole);
        EXPECT_GE(parts, 2);
    }

    auto rows =
        cap.fields("mailslot.name == \"\\\\MAILSLOT\\\\MESSNGR\" && ip.src == " + W->tools().ip,
                   {"udp.length", "nbdgm.destination_name"});
    // Beside 169 bytes of headers at most 407 are left in a datagram, so 895 characters take at
    // least 3 parts and 408 at least 2.
    ASSERT_GE(rows.size(), 5u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        // udp.length counts the 8 bytes of the UDP header as well.
        EXPECT_LE(std::stoi(row[0]) - 8, 576) << row[1]; // the UDP payload nmbd reads
    }
    const auto log = testsupport::readFile(W->samba.logPath("nmbd")).substr(logStart);
    EXPECT_EQ(log.find("malformed"), std::string::npos) << log;
    std::size_t taken = 0;
    for (auto at = log.find("datagram from SENDD<00> to LABGRP<00>"); at != std::string::npos;
         at = log.find("datagram from SENDD<00> to LABGRP<00>", at + 1))
        ++taken;
    EXPECT_GE(taken, 2u) << log;
}

// Samba's client and a hand-made datagram reach our Messenger service.
TEST(ReceiveNt, SambaClientAndDatagramPopUp) {
    NET_WORLD();
    NEED_PROGRAM("wispel-labpeer");
    auto peer = net::startPeer(W->ours(), "OURA", "nt");
    ASSERT_TRUE(peer);
    auto conf = W->lab.clientConf(W->tools(), "TOOLS", net::kGroup);

    // by address, and by name through our name service (texts differ: a
    // repeated pop-up text is taken as the same message)
    for (const lab::Args& how : {lab::Args{"-I", W->ours().ip}, lab::Args{}}) {
        lab::Args argv = {"smbclient", "-s", conf, "-M", "OURA", "-U", "SMBUSER", "-N"};
        argv.insert(argv.end(), how.begin(), how.end());
        const std::string second = how.empty() ? "по имени" : "по адресу";
        auto r = W->lab.exec(W->tools(), argv, 15s, {}, "строка 1\n" + second);
        ASSERT_TRUE(r.ok()) << r.out << r.err;
        auto m = peer->next();
        ASSERT_EQ(m.size(), 3u) << peer->process->output();
        EXPECT_EQ(m[1], "SMBUSER");
        EXPECT_EQ(m[2], "строка 1\r\n" + second);
    }

    // unique to our <03> name, to the group by broadcast, to "*" by address;
    // one to a name not ours, unicast to us, must not show (the next pop-up
    // is the next datagram's)
    struct Datagram {
        unsigned char type;
        std::string to;
        unsigned char suffix;
        std::string dstIp, text;
    } datagrams[] = {
        {0x10, "OTHERPC", 0x03, W->ours().ip, "Не нам"},
        {0x10, "OURA", 0x03, W->ours().ip, "Датаграмма\r\nвторая строка"},
        {0x11, net::kGroup, 0x00, W->lab.broadcast(), "Датаграмма группе"},
        {0x12, "*", 0x00, W->ours().ip, "Датаграмма всем"},
    };
    for (const auto& d : datagrams) {
        SCOPED_TRACE(d.to);
        const std::string nul(1, '\0');
        std::string data = "DGRAMPC" + nul + d.to + nul + oem(d.text) + nul + "46009,5" + nul;
        W->lab.inHost(W->tools(), [&] {
            sendUdp(W->tools().ip, d.dstIp,
                    messengerDatagram(d.type, W->tools().ip, "DGRAMPC", d.to, d.suffix, data));
        });
        if (d.to == "OTHERPC")
            continue;
        auto m = peer->next();
        ASSERT_EQ(m.size(), 3u) << peer->process->output();
        EXPECT_EQ(m[1], "DGRAMPC");
        EXPECT_EQ(m[2], d.text);
    }
}

// One computer holds 80 sessions to ours and keeps them alive; a Samba
// client on another computer still gets its message through, and the
// holder is served only a handful at a time.
TEST(ReceiveNt, IdleSessionsOfOnePeerDoNotKeepOutAnotherComputersNetSend) {
    NET_WORLD();
    NEED_PROGRAM("wispel-labpeer");
    auto peer = net::startPeer(W->ours(), "OURA", "nt");
    ASSERT_TRUE(peer);
    const auto ours = netbios::parseIpv4(W->ours().ip);
    ASSERT_TRUE(ours);
    constexpr int kHeld = 80;
    std::vector<int> held;
    W->lab.inHost(W->tools(), [&] {
        for (int i = 0; i < kHeld; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = netbios::sock::toSockaddr({*ours, 139});
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                netbios::sock::sendAll(fd,
                                       netbios::buildSessionRequest(
                                           netbios::Name::fromOem("OURA", 3),
                                           netbios::Name::fromOem("HOLDER" + std::to_string(i), 0)),
                                       1000ms);
            held.push_back(fd);
        }
    });
    const auto connected = std::chrono::steady_clock::now();
    std::atomic<bool> holding{true};
    std::thread keepAlive([&] {
        const std::string ka =
            netbios::buildSessionPacket(netbios::SessionPacketType::KeepAlive, {});
        while (holding) {
            for (int fd : held)
                send(fd, ka.data(), ka.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 5 && holding; ++i)
                std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(500ms);

    const lab::Host& other = W->lab.host(1); // the Samba peer's computer
    auto conf = W->lab.clientConf(other, "SMBPEER", net::kGroup);
    const auto start = std::chrono::steady_clock::now();
    auto r = W->lab.exec(
        other, {"smbclient", "-s", conf, "-M", "OURA", "-I", W->ours().ip, "-U", "SMBUSER", "-N"},
        15s, {}, "сквозь занятые сеансы");
    EXPECT_TRUE(r.ok()) << r.out << r.err;
    auto m = peer->next();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    holding = false;
    keepAlive.join();
    ASSERT_EQ(m.size(), 3u) << peer->process->output();
    EXPECT_EQ(m[1], "SMBUSER");
    EXPECT_EQ(m[2], "сквозь занятые сеансы");

    // Of the holder's sessions only a handful were taken; the others were
    // refused once their turn did not come. Closing one would give its place
    // to the next, so all are read first.
    std::this_thread::sleep_until(connected + 3s);
    int positive = 0;
    for (int fd : held) {
        std::string answer;
        if (netbios::sock::recvExact(fd, 4, answer, 100ms) == netbios::sock::ReadResult::Ok &&
            answer[0] == '\x82')
            ++positive;
    }
    for (int fd : held)
        close(fd);
    EXPECT_GE(positive, 1);
    EXPECT_LE(positive, 4);
}

TEST(Names, SambaToolsFindOurNames) {
    NET_WORLD();
    NEED_PROGRAM("wispel-labpeer");
    auto conf = W->lab.clientConf(W->tools(), "TOOLS", net::kGroup);
    const std::string ip = W->ours().ip;
    for (const char* family : {"nt", "9x"}) {
        SCOPED_TRACE(family);
        // Destroyed at the end of each turn, so the nt peer is gone before the 9x one takes the
        // same name on the same host.
        auto peer = net::startPeer(W->ours(), "OURA", family);
        ASSERT_TRUE(peer);
        struct Query {
            const char* name;
            bool ours;
        } queries[] = {
            {"OURA#00", true}, {"OURA#03", true}, {"LABGRP#00", true}, {"OURX#03", false}};
        for (const auto& q : queries) {
            auto r = W->lab.exec(W->tools(),
                                 {"nmblookup", "-s", conf, "-B", W->lab.broadcast(), q.name}, 10s);
            // An answer line begins with the address; the newline before it and the space after it
            // keep a longer address from matching. OURX#03 checks that a name we do not hold stays
            // unanswered.
            EXPECT_EQ(r.out.find("\n" + ip + " ") != std::string::npos, q.ours) << q.name << ":\n"
                                                                                << r.out << r.err;
        }
        auto r = W->lab.exec(W->tools(), {"nmblookup", "-s", conf, "-A", ip}, 10s);
        // -A asks the host for its name table; the patterns allow for a node type letter, B or M,
        // before ACTIVE.
        for (const char* re : {"OURA +<00> - +[BM]? *<ACTIVE>", "OURA +<03> - +[BM]? *<ACTIVE>",
                               "LABGRP +<00> - <GROUP> +[BM]? *<ACTIVE>"})
            EXPECT_TRUE(std::regex_search(r.out, std::regex(re))) << re << "\n" << r.out;
    }
}

TEST(Names, OurResolverFindsSamba) {
    NET_WORLD();
    auto bcast = netbios::parseIpv4(W->lab.broadcast());
    auto samba = netbios::parseIpv4(W->samba.host().ip);
    ASSERT_TRUE(bcast && samba);
    W->lab.inHost(W->tools(), [&] {
        // An answer cached by an earlier look-up would hide a failure of the broadcast query.
        netbios::clearResolverCache();
        netbios::ResolveOptions o;
        o.broadcasts = {*bcast};
        o.port = 137;
        o.hostResolver = false;
        auto unique = netbios::resolveName(netbios::Name::fromAnsi(net::kSamba, 0x03), o);
        ASSERT_TRUE(unique);
        EXPECT_FALSE(unique->group);
        EXPECT_EQ(unique->addresses, std::vector<netbios::Ipv4>{*samba});
        auto group = netbios::resolveName(netbios::Name::fromAnsi(net::kGroup, 0x00), o);
        ASSERT_TRUE(group);
        EXPECT_TRUE(group->group);
        // Other members of the group may answer too, so the peer has to be among the addresses,
        // while the unique name above has to give exactly one.
        EXPECT_NE(std::find(group->addresses.begin(), group->addresses.end(), *samba),
                  group->addresses.end());
        EXPECT_FALSE(netbios::resolveName(netbios::Name::fromAnsi("NOSUCHPC", 0x03), o));
    });
}

// Two copies of ours in two hosts, each family receiving its own way.
TEST(TwoStacks, MessagesCrossInBothFamilies) {
    NET_WORLD();
    NEED_PROGRAM("wispel-labpeer");
    NEED_PROGRAM("wispel-send");
    auto nt = net::startPeer(W->ours(), "OURA", "nt");
    auto w9x = net::startPeer(W->second(), "OURC", "9x");
    ASSERT_TRUE(nt && w9x);
    const std::string longText = cyrillic(895);
    struct Case {
        std::string family; // the sender's
        bool mailslot;
        std::string target, text;
        net::Peer* to;
    } cases[] = {
        {"nt", false, "OURA", "Net Send между нашими", nt.get()},
        {"nt", true, "OURA", "Почтовый ящик NT", nt.get()},
        {"nt", true, "OURC", "Почтовый ящик 9x", w9x.get()},
        {"9x", true, "OURA", "С 9x на NT", nt.get()},
        {"9x", true, "OURC", "С 9x на 9x", w9x.get()},
        {"nt", false, "OURA", longText, nt.get()},
        {"nt", false, "OURC", "Net Send на 9x", w9x.get()},
        {"nt", false, "OURC", longText, w9x.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family + (c.mailslot ? " mailslot to " : " net send to ") + c.target + ", " +
                     std::to_string(c.text.size()) + " bytes");
        lab::Args args;
        if (c.mailslot)
            args.push_back("--mailslot");
        args.push_back(c.target);
        args.push_back(c.text);
        auto r = net::send(args, c.family);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        auto m = c.to->next();
        ASSERT_FALSE(m.empty()) << c.to->process->output();
        EXPECT_EQ(m[1], net::kSender);
        EXPECT_EQ(m.back(), c.text);
        if (m[0] == "mailslot") {
            ASSERT_EQ(m.size(), 4u);
            EXPECT_EQ(m[2], c.target);
        }
    }

    // a group write reaches both; the name's kind, not a flag, makes it one
    for (const lab::Args& args : {lab::Args{"--mailslot", net::kGroup, "Всей группе"},
                                  lab::Args{net::kGroup, "Группе без ключа"}}) {
        auto r = net::send(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (net::Peer* p : {nt.get(), w9x.get()}) {
            auto m = p->next();
            ASSERT_FALSE(m.empty()) << p->process->output();
            EXPECT_EQ(m.back(), args.back());
        }
    }
}
