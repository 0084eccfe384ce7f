// SPDX-License-Identifier: GPL-3.0-or-later
// Mailslots: local ones that queue the mailslot writes arriving for our
// names, and client files that send each write as one datagram.
#include "winapi/ascii.h"
#include "winapi/kernel32.h"
#include "winapi/kernel_objects.h"
#include "winapi/mailslots.h"
#include "winapi/node/node.h"
#include "winapi/overflow.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

// A local mailslot and the state its threads share. queueMessage appends arriving messages to
// queue, wakes the readers waiting on arrived and then runs onArrival; readMailslot takes messages
// out from the front. The name and the two limits are set before the mailslot is published and
// stay unchanged after that.
struct LocalMailslot : kernel32::detail::Object {
    std::string name; // "\MAILSLOT\NAME"
    DWORD maxMessageSize = 0;
    DWORD readTimeout = 0;

    // Guards queue, queuedBytes and droppedCount.
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::string> queue;
    // Sum over the queue of each message's size plus kQueuedMessageCost. Adding and removing a
    // message must use the same formula, or the bound drifts.
    std::size_t queuedBytes = 0;
    std::uint64_t droppedCount = 0;

    std::mutex callbackLock; // held while onArrival runs, never with `lock`
    std::function<void()> onArrival;

    ~LocalMailslot() override;
};

// Names of the open local mailslots. A name is free again once the last
// handle on its mailslot is closed. Never destroyed: the node's threads
// deliver into it until the node stops, late at exit.
std::mutex namesLock;
std::map<std::string, std::weak_ptr<LocalMailslot>>& names() {
    static auto& all = *new std::map<std::string, std::weak_ptr<LocalMailslot>>;
    return all;
}

// By the time this takes namesLock, a new mailslot may already have the same name, and a duplicate
// refused by CreateMailslotA is destroyed while the first one lives. The entry is therefore erased
// only if it is expired. Nothing may drop the last reference while holding namesLock, since this
// would then lock it twice.
LocalMailslot::~LocalMailslot() {
    std::lock_guard guard(namesLock);
    auto it = names().find(name);
    if (it != names().end() && it->second.expired())
        names().erase(it);
}

// Keys are upper case, so names match in any case. The returned shared_ptr keeps the mailslot
// alive for the caller even if its handle is closed meanwhile.
std::shared_ptr<LocalMailslot> lookup(const std::string& name) {
    std::lock_guard guard(namesLock);
    auto it = names().find(ascii::upper(name));
    return it == names().end() ? nullptr : it->second.lock();
}

// Holds names rather than a pointer to the mailslot, so an open client file doesn't keep a local
// mailslot alive; each write looks it up again.
struct MailslotFile : kernel32::detail::Object {
    std::string target;   // as in the path; "." for this computer
    std::string mailslot; // "\MAILSLOT\NAME"
};

// Guards the stored function object only, not the running of it.
std::mutex senderLock;
// Never destroyed: senders blocked in the network may write after exit began.
mailslots::Sender& sender() {
    static auto& s = *new mailslots::Sender;
    return s;
}

// Splits "\\<target>\mailslot\<name>" (the target "." for local ones).
bool parseMailslotPath(std::string_view path, std::string& target, std::string& mailslot) {
    // For "\\.\mailslot\abc", rest is ".\mailslot\abc" and slash is 1, which gives the target "."
    // and the tail "\mailslot\abc". The prefix "\mailslot\" is 10 characters long, so the result
    // is "\MAILSLOT\ABC"; a tail of exactly 10 has no name and is refused.
    if (!ascii::startsWithNoCase(path, "\\\\"))
        return false;
    std::string_view rest = path.substr(2);
    std::size_t slash = rest.find('\\');
    if (slash == 0 || slash == std::string_view::npos)
        return false;
    target = std::string(rest.substr(0, slash));
    std::string_view tail = rest.substr(slash);
    if (!ascii::startsWithNoCase(tail, "\\mailslot\\") || tail.size() == 10)
        return false;
    mailslot = "\\MAILSLOT\\" + ascii::upper(tail.substr(10));
    return true;
}

// Returns false when the message is dropped. The caller's thread runs the arrival callback before
// this returns.
bool queueMessage(LocalMailslot& slot, std::string_view data,
                  overflow::Kind kind = overflow::Kind::Lost) {
    {
        std::lock_guard guard(slot.lock);
        // A maxMessageSize of 0 means no limit on a single message.
        bool tooLarge = slot.maxMessageSize != 0 && data.size() > slot.maxMessageSize;
        // The fixed cost makes empty messages count too; otherwise any number of them would fit
        // under the bound.
        const std::size_t cost = data.size() + mailslots::kQueuedMessageCost;
        bool full = slot.queuedBytes + cost > mailslots::kMaxQueuedBytes;
        if (tooLarge || full) {
            ++slot.droppedCount;
            // A flood lands here with every datagram: the text of the bound
            // is made once.
            static const std::string limits = std::to_string(mailslots::kMaxQueuedBytes >> 20) +
                                              " MiB; further messages are dropped";
            if (full)
                overflow::count("the mailslot " + slot.name, limits, 1, kind);
            return false;
        }
        slot.queue.emplace_back(data);
        slot.queuedBytes += cost;
    }
    // Wakes every waiter: a single wake-up could go to WaitForMailslotMessage, which takes nothing
    // out, and leave a reader asleep.
    slot.arrived.notify_all();
    // The queue's lock is already released, so the callback may read this mailslot. It must not
    // write to it or replace its own callback, as both take callbackLock again.
    std::lock_guard running(slot.callbackLock);
    if (slot.onArrival)
        slot.onArrival();
    return true;
}

BOOL readMailslot(LocalMailslot& slot, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
    std::unique_lock guard(slot.lock);
    // A time-out of 0 skips the wait and fails at once on an empty queue.
    if (slot.queue.empty() && slot.readTimeout != 0) {
        auto ready = [&] { return !slot.queue.empty(); };
        if (slot.readTimeout == MAILSLOT_WAIT_FOREVER)
            slot.arrived.wait(guard, ready);
        else
            slot.arrived.wait_for(guard, std::chrono::milliseconds(slot.readTimeout), ready);
    }
    if (slot.queue.empty()) {
        SetLastError(ERROR_SEM_TIMEOUT);
        return FALSE;
    }
    const std::string& next = slot.queue.front();
    // The message stays at the front, so the caller can retry with a larger buffer.
    if (next.size() > bytesToRead) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!next.empty())
        std::memcpy(buffer, next.data(), next.size());
    if (bytesRead)
        *bytesRead = static_cast<DWORD>(next.size());
    // Must come before pop_front, which destroys the string that next refers to.
    slot.queuedBytes -= next.size() + mailslots::kQueuedMessageCost;
    slot.queue.pop_front();
    return TRUE;
}

// Sends through the process's node and turns its status into a last-error value.
DWORD processNodeWrite(const std::string& target, const std::string& mailslot,
                       std::string_view data) {
    switch (netbios::Node::process().writeMailslot(target, mailslot, data)) {
    case netbios::WriteStatus::Ok:
        return ERROR_SUCCESS;
    case netbios::WriteStatus::TooLong:
        return ERROR_INVALID_PARAMETER;
    case netbios::WriteStatus::BadTarget:
    case netbios::WriteStatus::NameNotFound:
        return ERROR_BAD_NETPATH;
    case netbios::WriteStatus::NetworkError:
        break;
    }
    return ERROR_UNEXP_NET_ERR;
}

BOOL writeRemote(const MailslotFile& file, LPCVOID buffer, DWORD bytesToWrite) {
    std::string_view data(static_cast<const char*>(buffer), bytesToWrite);
    // A local target is queued directly; kMaxWriteBytes below limits only what goes to other
    // targets.
    if (file.target == ".") {
        auto slot = lookup(file.mailslot);
        if (!slot) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        queueMessage(*slot,
                     data); // a full local mailslot loses it silently, as a datagram would be
        return TRUE;
    }
    if (bytesToWrite > mailslots::kMaxWriteBytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Copied under the lock and called outside it, so a send that blocks in the network holds up
    // neither setSender nor other writers.
    mailslots::Sender send;
    {
        std::lock_guard guard(senderLock);
        send = sender();
    }
    DWORD error = send ? send(file.target, file.mailslot, data)
                       : processNodeWrite(file.target, file.mailslot, data);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

} // namespace

namespace mailslots {

// Also false when no mailslot of that name is open.
bool deliver(std::string_view name, std::string_view data, overflow::Kind kind) {
    auto slot = lookup(std::string(name));
    return slot && queueMessage(*slot, data, kind);
}

// Counts messages refused for their size as well as those refused by a full queue.
std::uint64_t dropped(HANDLE mailslot) {
    auto slot = kernel32::detail::findAs<LocalMailslot>(mailslot);
    if (!slot)
        return 0;
    std::lock_guard guard(slot->lock);
    return slot->droppedCount;
}

// Waits for a running callback to finish, so the old one is no longer running on return. Messages
// already queued don't trigger the new one.
void setArrivalCallback(HANDLE mailslot, std::function<void()> callback) {
    if (auto slot = kernel32::detail::findAs<LocalMailslot>(mailslot)) {
        std::lock_guard guard(slot->callbackLock);
        slot->onArrival = std::move(callback);
    }
}

// An empty Sender sends writes through the process's node again.
void setSender(Sender s) {
    std::lock_guard guard(senderLock);
    sender() = std::move(s);
}

} // namespace mailslots

HANDLE CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout, LPVOID) {
    std::string target, mailslot;
    if (!name || !parseMailslotPath(name, target, mailslot) || target != ".") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Declared outside the namesLock block: on the duplicate path the guard is released first, and
    // only then does the destructor lock namesLock.
    auto slot = std::make_shared<LocalMailslot>();
    slot->name = mailslot;
    slot->maxMessageSize = maxMessageSize;
    slot->readTimeout = readTimeout;
    {
        std::lock_guard guard(namesLock);
        // A new name gets an empty weak_ptr, which counts as expired, just like the entry of a
        // mailslot that is being destroyed.
        auto& entry = names()[mailslot];
        if (!entry.expired()) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        entry = slot;
    }
    return kernel32::detail::add(slot);
}

BOOL GetMailslotInfo(HANDLE mailslot, LPDWORD maxMessageSize, LPDWORD nextSize,
                     LPDWORD messageCount, LPDWORD readTimeout) {
    auto slot = kernel32::detail::findAs<LocalMailslot>(mailslot);
    if (!slot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(slot->lock);
    if (maxMessageSize)
        *maxMessageSize = slot->maxMessageSize;
    if (nextSize)
        *nextSize = slot->queue.empty() ? MAILSLOT_NO_MESSAGE
                                        : static_cast<DWORD>(slot->queue.front().size());
    if (messageCount)
        *messageCount = static_cast<DWORD>(slot->queue.size());
    if (readTimeout)
        *readTimeout = slot->readTimeout;
    return TRUE;
}

BOOL WaitForMailslotMessage(HANDLE mailslot, DWORD milliseconds) {
    auto slot = kernel32::detail::findAs<LocalMailslot>(mailslot);
    if (!slot) {
        Sleep(milliseconds); // still a wait: a caller's loop must not spin
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_lock guard(slot->lock);
    // Returns at once if a message is already queued. MAILSLOT_WAIT_FOREVER isn't special here: it
    // is 4294967295 ms, about 49.7 days.
    return slot->arrived.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                  [&] { return !slot->queue.empty(); })
               ? TRUE
               : FALSE;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPVOID, DWORD, DWORD, HANDLE) {
    std::string target, mailslot;
    if (!fileName || !parseMailslotPath(fileName, target, mailslot)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A mailslot client can only write.
    if ((desiredAccess & GENERIC_READ) || !(desiredAccess & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Only a local mailslot must exist at open; another target is first tried at the write.
    if (target == "." && !lookup(mailslot)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<MailslotFile>();
    file->target = target;
    file->mailslot = mailslot;
    return kernel32::detail::add(file);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPVOID) {
    if (bytesRead)
        *bytesRead = 0;
    auto slot = kernel32::detail::findAs<LocalMailslot>(file);
    if (!slot) {
        // A handle that exists but is of another kind, such as a client file, is denied; an
        // unknown one is invalid.
        SetLastError(kernel32::detail::find(file) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return readMailslot(*slot, buffer, bytesToRead, bytesRead);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPVOID) {
    if (bytesWritten)
        *bytesWritten = 0;
    auto client = kernel32::detail::findAs<MailslotFile>(file);
    if (!client) {
        SetLastError(kernel32::detail::find(file) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!writeRemote(*client, buffer, bytesToWrite))
        return FALSE;
    // Mailslots never confirm delivery: once sent, it is all written.
    if (bytesWritten)
        *bytesWritten = bytesToWrite;
    return TRUE;
}
