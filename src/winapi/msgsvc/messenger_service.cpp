// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/msgsvc/messenger_service.h"

#include "winapi/codepage_qt.h"
#include "winapi/kernel32.h"
#include "winapi/mailslots.h"
#include "winapi/msgsvc/registered_dialog.h"
#include "winapi/node/node.h"
#include "winapi/overflow.h"
#include "winapi/platform.h"
#include "winapi/receive_obstacles.h"
#include "winapi/samba_beside.h"
#include "winapi/user32.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace msgsvc {
namespace {

const char* const kMessengerMailslot = "\\MAILSLOT\\MESSNGR";

// Queues mailslot writes that arrive for our names into the local mailslot
// of that name (none = dropped, as on Windows).
int bridgeMailslot(netbios::Node& node) {
    return node.addMailslotHandler(kMessengerMailslot, [](const netbios::MailslotMessage& m) {
        mailslots::deliver(m.mailslot, m.data);
    });
}

// Days since 30 December 1899, local time, the fraction the time of day, in
// general form with 15 significant digits; strictly increasing within the
// process.
std::string arrivalTime() {
    static std::mutex lock;
    static double last = 0;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const double ms = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count() +
                      1000.0 * static_cast<double>(local.tm_gmtoff);
    double days = 25569.0 + ms / 86400000.0; // 1970-01-01 is day 25569
    {
        std::lock_guard guard(lock);
        if (days <= last)
            days = last + 1e-9; // about 0.1 ms: still distinct at 15 digits
        last = days;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", days);
    return text;
}

// Hands the activation back when a window system activates a pop-up at its
// show despite WA_ShowWithoutActivating: an arriving message must not take
// the keyboard from what the user is typing. One-shot, and only just after
// the show, so a click on the pop-up still activates it.
class FocusKeeper : public QObject {
public:
    FocusKeeper(QWidget* popup, QWidget* previous) : QObject(popup), previous_(previous) {
        popup->installEventFilter(this);
        QTimer::singleShot(500, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched == parent()) {
            if (previous_ && previous_->isVisible())
                previous_->activateWindow();
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> previous_;
};

} // namespace

// What the node's threads reach the service through; cut when it goes.
struct MessengerService::Bridge {
    std::mutex lock;
    MessengerService* service = nullptr;
};

QString popupText(const QString& from, const QString& to, const QString& when,
                  const QString& text) {
    return QStringLiteral("Сообщение от ") + from + QStringLiteral(" для ") + to +
           QStringLiteral(" на ") + when + QStringLiteral("\r\n\r\n") + text;
}

MessengerDatagram splitMessengerDatagram(std::string_view datagram) {
    MessengerDatagram d;
    std::string* fields[] = {&d.from, &d.to, &d.text};
    for (int i = 0;; ++i) {
        const std::size_t nul = datagram.find('\0');
        *fields[i] = std::string(datagram.substr(0, nul));
        if (nul == std::string_view::npos || i == 2) {
            d.fields = i + 1;
            return d;
        }
        datagram.remove_prefix(nul + 1);
    }
}

std::string messengerDatagramOf(std::string_view fromOem, std::string_view toOem,
                                std::string_view textOem) {
    std::string d;
    for (const std::string& field :
         {std::string(fromOem), codepage::oemToAnsi(toOem), std::string(textOem), arrivalTime()}) {
        d += field;
        d += '\0';
    }
    return d;
}

void takeMessagesIntoMailslot(netbios::Node& node) {
    node.setMessageHandler([](const smb::ReceivedMessage& m) {
        return mailslots::deliver(kMessengerMailslot, messengerDatagramOf(m.from, m.to, m.text),
                                  overflow::Kind::Refused);
    });
}

MessengerService::MessengerService(netbios::Node& node, QObject* parent)
    : QObject(parent), node_(node), bridge_(std::make_shared<Bridge>()) {
    bridge_->service = this;
    mailslot_ = CreateMailslotA("\\\\.\\mailslot\\messngr", 0, 0, nullptr);
    if (mailslot_ != INVALID_HANDLE_VALUE) {
        // Taken off at once, on the delivering thread: the GUI thread busy
        // with pop-ups must not make the mailslot overflow.
        mailslots::setArrivalCallback(mailslot_, [this] { drainMailslot(); });
        mailslotHandler_ = bridgeMailslot(node_);
    }

    std::weak_ptr<Bridge> weak = bridge_;
    node_.setMessageHandler([weak](const smb::ReceivedMessage& m) {
        auto bridge = weak.lock();
        if (!bridge)
            return false;
        std::lock_guard guard(bridge->lock);
        return bridge->service && bridge->service->enqueue({m.from, m.to, m.text});
    });
}

MessengerService::~MessengerService() {
    handover_.reset();
    node_.setMessageHandler(nullptr);
    {
        std::lock_guard guard(bridge_->lock);
        bridge_->service = nullptr;
    }
    if (mailslotHandler_ >= 0)
        node_.removeMailslotHandler(mailslotHandler_);
    if (mailslot_ != INVALID_HANDLE_VALUE) {
        mailslots::setArrivalCallback(mailslot_, nullptr);
        CloseHandle(mailslot_);
    }
    // The pop-ups go with the service.
    for (const Open& open : open_)
        delete open.popup.data();
}

bool MessengerService::startHandover(std::string& why, std::string_view prefix) {
    if (handover_)
        return true;
    auto server = std::make_unique<handover::Server>(
        handover::Server::Users(handover::allowedUsers), [this](const handover::Message& m) {
            // smbd wrote the text in UTF-8 with LF line breaks.
            std::string text;
            for (std::size_t i = 0; i < m.text.size(); ++i) {
                if (m.text[i] == '\n' && (i == 0 || m.text[i - 1] != '\r'))
                    text += '\r';
                text += m.text[i];
            }
            auto oem = [](std::string_view utf8) {
                return codepage::ansiToOem(codepage::fromUtf8(utf8, codepage::Page::Ansi));
            };
            return enqueue({oem(m.from), oem(m.to), oem(text)});
        });
    if (!server->start(why, prefix))
        return false;
    handover_ = std::move(server);
    return true;
}

void MessengerService::limitWaitingBytes(std::size_t bytes) {
    std::lock_guard guard(waitingLock_);
    maxWaitingBytes_ = std::min(bytes, kMaxWaitingBytes);
}

bool MessengerService::ownsMailslot() const {
    return mailslot_ != INVALID_HANDLE_VALUE;
}

int MessengerService::openPopups() const {
    return static_cast<int>(
        std::count_if(open_.begin(), open_.end(), [](const Open& o) { return !o.popup.isNull(); }));
}

bool MessengerService::enqueue(Message message) {
    {
        std::lock_guard guard(waitingLock_);
        const std::size_t size = message.cost();
        if (waitingBytes_ + size > maxWaitingBytes_) {
            // an SMB message: refused, so its sender hears of it
            static const std::string limits =
                std::to_string(kMaxWaitingBytes >> 20) + " MiB; further messages are refused";
            overflow::count("the Messenger service's waiting queue", limits, 1,
                            overflow::Kind::Refused);
            return false;
        }
        waitingBytes_ += size;
        waiting_.push_back(std::move(message));
    }
    QMetaObject::invokeMethod(this, &MessengerService::showWaiting, Qt::QueuedConnection);
    return true;
}

void MessengerService::drainMailslot() {
    std::lock_guard draining(drainLock_);
    std::vector<char> buffer;
    DWORD next = 0, count = 0;
    while (GetMailslotInfo(mailslot_, nullptr, &next, &count, nullptr) && count > 0) {
        {
            std::lock_guard guard(waitingLock_);
            if (waitingBytes_ + next + kWaitingMessageCost > maxWaitingBytes_)
                break; // stays in the mailslot until there is room
        }
        buffer.resize(next);
        DWORD read = 0;
        if (!ReadFile(mailslot_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            break;
        std::string datagram(buffer.data(), read);
        // The same datagram twice in a row is one message delivered twice
        // (messenger datagrams carry their send time, so repeats differ).
        if (datagram == lastDatagram_)
            continue;
        lastDatagram_ = datagram;
        MessengerDatagram fields = splitMessengerDatagram(datagram);
        enqueue({std::move(fields.from), std::move(fields.to), std::move(fields.text)});
    }
}

void MessengerService::showWaiting() {
    open_.removeIf([](const Open& o) { return o.popup.isNull(); });
    while (open_.size() < kMaxOpenPopups) {
        Message next;
        {
            std::lock_guard guard(waitingLock_);
            if (waiting_.empty())
                return;
            next = std::move(waiting_.front());
            waiting_.pop_front();
            waitingBytes_ -= next.cost();
        }
        showPopup(next);
    }
}

// A new pop-up comes on top, as on Windows, unless pop-ups that no reader
// has taken yet are open: then it waits below them, and each comes up in
// turn once the one above was taken. So a reader of the top-most dialog
// sees every message, in arrival order, however many stay open.
HWND MessengerService::newestUnreadPopup() const {
    for (auto it = open_.crbegin(); it != open_.crend(); ++it)
        if (it->popup && it->registered && !it->read && it->registered->handle())
            return it->registered->handle();
    return nullptr;
}

void MessengerService::popupRead(QDialog* popup) {
    for (Open& o : open_)
        if (o.popup == popup)
            o.read = true;
    for (Open& o : open_) {
        if (o.popup && o.registered && !o.read) {
            o.registered->bringToTop();
            return;
        }
    }
}

void MessengerService::showPopup(const Message& message) {
    auto* popup = new QDialog;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    popup->setWindowTitle(QStringLiteral("Служба сообщений"));
    popup->setObjectName(QStringLiteral("MessengerPopup"));

    const QDateTime now = QDateTime::currentDateTime();
    const QString body = popupText(codepage::fromOem(message.from), codepage::fromOem(message.to),
                                   now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                                   codepage::fromOem(message.text));
    auto* registered =
        new RegisteredDialog(popup, {{QStringLiteral("Static"), body},
                                     {QStringLiteral("Button"), QStringLiteral("OK")}});
    registered->setPlacement([this] { return newestUnreadPopup(); });
    // Activation (by the window system at show, or a click) leaves the order
    // alone: a pop-up taken already must not come back on top of a new one.
    registered->setRaiseOnActivate(false);
    connect(registered, &RegisteredDialog::childTextRead, this,
            [this, popup] { popupRead(popup); });
    connect(popup, &QDialog::finished, this, [this, popup] {
        open_.removeIf([popup](const Open& o) { return o.popup.isNull() || o.popup == popup; });
        // A pop-up closed before it was drawn had no window to close.
        popup->deleteLater();
        drainMailslot();
        showWaiting();
    });
    // The window calls see it from now on; it is drawn only when nobody took
    // it within the grace, so a pop-up that a reader closes at once never
    // lays out its text.
    registered->open();
    open_.append({popup, registered, false});
    QTimer::singleShot(kDrawGraceMs, popup, [this, popup, body] {
        if (isOpen(popup))
            drawPopup(popup, body);
    });
}

bool MessengerService::isOpen(QDialog* popup) const {
    return std::any_of(open_.begin(), open_.end(),
                       [popup](const Open& o) { return o.popup == popup; });
}

void MessengerService::drawPopup(QDialog* popup, const QString& body) {
    auto* label = new QLabel(body, popup);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ok = new QPushButton(QStringLiteral("OK"), popup);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, popup, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(popup);
    layout->addWidget(label);
    layout->addLayout(buttons);

    if (QWidget* active = QApplication::activeWindow())
        new FocusKeeper(popup, active);
    popup->show();
    emit popupShown(popup);
}

void startPlatform() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // The system sound of MessageBeep, played by the GUI thread.
    user32::detail::setBeepHandler([] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QApplication::beep(); });
    });
    const platform::Config& config = platform::config();
    const bool besideSamba = config.family == platform::Family::NT &&
                             platform::handsMessagesToWispel(config.smbConf) &&
                             (platform::portTaken(false, config.datagramServicePort) ||
                              platform::portTaken(true, config.sessionServicePort));
    if (besideSamba) {
        // Samba serves the ports and hands its messages over: only send.
        netbios::NodeConfig sender = netbios::NodeConfig::fromPlatform();
        sender.serve = false;
        netbios::Node::configureProcess(sender);
        std::fprintf(stderr,
                     "wispel: Samba serves the NetBIOS ports of this computer and its smbd hands "
                     "the net send messages it receives to Wispel. Mailslot messages (to a "
                     "workgroup, to the whole network, and all from Windows 95/98/ME) go to "
                     "nmbd and do not reach Wispel. Sending works as usual.\n");
        obstacles::report(obstacles::Cause::MailslotsToNmbd, {}, {});
    }
    netbios::Node& node = netbios::Node::process();
    if (config.family == platform::Family::NT) {
        auto* service = new MessengerService(node, QCoreApplication::instance());
        std::string why;
        if (!service->startHandover(why)) {
            std::fprintf(stderr,
                         "wispel: messages that Samba's smbd receives cannot be handed to this "
                         "copy: the hand-over socket @%s: %s.\n",
                         handover::socketName(getuid()).c_str(), why.c_str());
            // Only smbd beside us hands messages over.
            if (besideSamba)
                obstacles::report(obstacles::Cause::HandoverTaken, {}, why);
        }
    } else {
        bridgeMailslot(node);
        takeMessagesIntoMailslot(node);
    }
}

} // namespace msgsvc
