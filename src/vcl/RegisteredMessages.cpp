// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/RegisteredMessages.h"

#include "winapi/codepage_qt.h"
#include "winapi/user32.h"

#include <QMetaObject>

#include <mutex>

namespace vcl {

// Shared with the listener thread: the target while it exists.
struct TRegisteredMessageListener::Relay {
    std::mutex lock;
    TRegisteredMessageListener* target = nullptr;
    std::string name;
};

TRegisteredMessageListener::TRegisteredMessageListener(const QString& messageName, QObject* parent)
    : QObject(parent), relay_(std::make_shared<Relay>()) {
    relay_->target = this;
    relay_->name = codepage::toAnsi(messageName);
    message_ = RegisterWindowMessageA(relay_->name.c_str());
    std::weak_ptr<Relay> weak = relay_;
    user32::detail::listenRegisteredMessages(relay_->name, [weak](UINT msg, WPARAM w, LPARAM l) {
        auto relay = weak.lock();
        if (!relay)
            return;
        // Held until the call is queued, so the destructor cannot finish while target is in use;
        // the receivers of Received run later, without the lock.
        std::lock_guard lock(relay->lock);
        if (TRegisteredMessageListener* target = relay->target)
            // Queued onto the target's thread; dropped if the target is gone by then.
            QMetaObject::invokeMethod(
                target, [target, msg, w, l] { emit target->Received(msg, w, l); },
                Qt::QueuedConnection);
    });
}

// Clears the target first, so a callback that still arrives before stopListening is done finds
// nothing to call.
TRegisteredMessageListener::~TRegisteredMessageListener() {
    {
        std::lock_guard lock(relay_->lock);
        relay_->target = nullptr;
    }
    user32::detail::stopListening(relay_->name);
}

UINT TRegisteredMessageListener::Message() const {
    return message_;
}

} // namespace vcl
