// SPDX-License-Identifier: GPL-3.0-or-later
// The browser side of the node, as a workstation that is no browser itself:
// it announces itself to its workgroup's master, answers the masters'
// announcement requests, says goodbye at stop, and remembers the
// announcements of the others.
#include "winapi/node/node_impl.h"

#include "winapi/deadline.h"
#include "winapi/netbios/browse_frames.h"
#include "winapi/netbios/browse_table.h"
#include "winapi/platform.h"
#include "winapi/smb/smb.h"

#include <random>

namespace netbios {
namespace {

using os::Clock;

constexpr std::uint8_t kLocalMaster = 0x1D;  // unique name of a workgroup's master
constexpr std::uint8_t kBrowserGroup = 0x1E; // group name of a workgroup's browsers
constexpr std::chrono::milliseconds kMaxReplyDelay{2000};

std::chrono::milliseconds randomDelay() {
    // A small engine: every thread of the process carries its own copy.
    thread_local std::minstd_rand rng(std::random_device{}());
    return std::chrono::milliseconds(rng() % (kMaxReplyDelay.count() + 1));
}

} // namespace

void Node::Impl::sendHostAnnouncement(std::uint32_t serverType) {
    bool nt = platform::config().family == platform::Family::NT;
    browse::Announcement a;
    a.opcode = browse::Opcode::HostAnnouncement;
    {
        std::lock_guard lock(browserMutex);
        a.periodicityMs = announcePeriodMs;
    }
    a.name = computer(kWorkstation).oem();
    a.osMajor = nt ? 5 : 4;
    a.osMinor = nt ? 1 : 10;
    a.serverType = serverType;
    a.comment = browse::kOurComment;
    std::string smb =
        smb::buildMailslotWrite({browse::kBrowseMailslot, browse::buildAnnouncement(a)});
    sendDatagram(DatagramType::DirectGroup, group(kWorkstation).withSuffix(kLocalMaster), smb,
                 broadcasts());
}

void Node::Impl::sendAnnouncementRequest() {
    std::string frame = browse::buildAnnouncementRequest(computer(kWorkstation).oem());
    sendDatagram(DatagramType::DirectGroup, group(kWorkstation),
                 smb::buildMailslotWrite({browse::kBrowseMailslot, frame}), broadcasts());
}

void Node::Impl::hearBrowser(const Datagram& d, std::string_view frame, Ipv4 source) {
    const std::uint8_t suffix = d.destination.suffix();
    if (browse::isAnnouncementRequest(frame)) {
        // To our workgroup (all members, or its browsers); not our own.
        bool ours = d.destination.sameAs(group(kWorkstation).withSuffix(suffix)) &&
                    (suffix == kWorkstation || suffix == kBrowserGroup || suffix == kLocalMaster);
        if (!ours || !cfg().announce || d.source.sameAs(computer(kWorkstation)))
            return;
        std::lock_guard lock(browserMutex);
        if (!replyAt) {
            replyAt = Clock::now() + randomDelay();
            browserWake.notify_all();
        }
        return;
    }
    if (suffix != kLocalMaster && suffix != kBrowserGroup)
        return;
    if (auto a = browse::parseAnnouncement(frame))
        browse::heardTable().hear(d.destination.oem(), *a, source);
}

void Node::Impl::browserLoop() {
    const bool nt = platform::config().family == platform::Family::NT;
    const std::uint32_t type = browse::kTypeWorkstation | browse::kTypeServer |
                               (nt ? browse::kTypeNt : browse::kTypeWindows);
    unsigned sent = 0;
    Clock::time_point next;
    // Each announcement says when the next one comes.
    auto announce = [&] {
        auto period = browse::announcementInterval(++sent);
        {
            std::lock_guard lock(browserMutex);
            announcePeriodMs = static_cast<std::uint32_t>(period.count());
        }
        sendHostAnnouncement(type);
        next = Clock::now() + period;
    };
    // The copies already running answer this, so a new one sees them soon.
    sendAnnouncementRequest();
    announce();
    while (!stopping) {
        bool reply = false;
        {
            // Asleep until the next announcement or reply is due, a request
            // schedules a reply, or the node stops.
            std::unique_lock lock(browserMutex);
            const auto due = replyAt ? std::min(*replyAt, next) : next;
            browserWake.wait_until(lock, due, [&] {
                return stopping || (replyAt && *replyAt < due) || Clock::now() >= due;
            });
            if (replyAt && *replyAt <= Clock::now()) {
                replyAt.reset();
                reply = true;
            }
        }
        if (stopping)
            break;
        auto now = Clock::now();
        if (reply)
            sendHostAnnouncement(type);
        if (now >= next)
            announce();
    }
}

} // namespace netbios
