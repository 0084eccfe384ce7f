// SPDX-License-Identifier: GPL-3.0-or-later
// The Messenger service of the NT family: owns \\.\mailslot\messngr, takes
// the SMB messages of incoming sessions, and shows every message in a
// pop-up ("#32770", caption "Служба сообщений", a "Static" child with the
// text, an OK button) that appears without taking the keyboard focus.
#pragma once

#include "winapi/smb_handover.h"
#include "winapi/wintypes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class QDialog;

namespace netbios {
class Node;
}

namespace msgsvc {

class RegisteredDialog;

// The text of a message as the system's messaging pop-up lays it out:
// "Сообщение от FROM для TO на WHEN", a blank line, then the text (CR LF
// line breaks as they came). The service's pop-ups and the program's own
// notice of a received datagram both show it.
QString popupText(const QString& from, const QString& to, const QString& when, const QString& text);

// The fields of a datagram of \\.\mailslot\messngr: originator NUL recipient
// NUL text NUL, then the send time, all OEM (the recipient ANSI when a
// datagram sender wrote it); what comes after the text is not shown. In a
// datagram cut short the fields it lacks are empty, and fields tells how
// many it has (1 to 3, each but the last ended by a NUL): the 9x family's
// reader takes the last of them as the text.
struct MessengerDatagram {
    std::string from, to, text;
    int fields = 1;
};
MessengerDatagram splitMessengerDatagram(std::string_view datagram);

// The datagram the 9x family's mailslot reader takes for a net send message:
// from (OEM) NUL to (ANSI, as datagram senders write it) NUL text (OEM) NUL
// the arrival time as a send time NUL. Arrival times differ from message to
// message, so two equal net sends are two messages, as they are on the NT
// family.
std::string messengerDatagramOf(std::string_view fromOem, std::string_view toOem,
                                std::string_view textOem);

// The 9x family's session service: each SMB message of an incoming session
// goes to the reader of \\.\mailslot\messngr as messengerDatagramOf lays
// it out; it is refused ("request not accepted") when no reader holds the
// mailslot or it is full.
void takeMessagesIntoMailslot(netbios::Node& node);

class MessengerService : public QObject {
    Q_OBJECT
public:
    // Pop-ups open at once; further messages wait, in arrival order, in a
    // queue of at most kMaxWaitingBytes, each charged with its text and
    // kWaitingMessageCost (bursts of tens of thousands of ordinary messages
    // fit); beyond that SMB messages are refused and datagrams stay in the
    // mailslot, each counted.
    static constexpr int kMaxOpenPopups = 64;
    static constexpr std::size_t kMaxWaitingBytes = 32 << 20;
    static constexpr std::size_t kWaitingMessageCost = 128;
    // A pop-up is drawn on screen when no reader closed it within this.
    static constexpr int kDrawGraceMs = 400;

    // Starts receiving on the node (which the caller keeps running and
    // outliving the service). Must be made on the GUI thread; its open
    // pop-ups close when it is destroyed.
    explicit MessengerService(netbios::Node& node, QObject* parent = nullptr);
    ~MessengerService() override;

    // Also takes the messages that Samba's smbd hands over through its
    // message command, as if they had come by net send. False, with why set,
    // when the hand-over socket cannot be had.
    bool startHandover(std::string& why, std::string_view prefix = handover::kSocketPrefix);

    // A smaller bound for the waiting queue than kMaxWaitingBytes (tests).
    void limitWaitingBytes(std::size_t bytes);

    // False when \\.\mailslot\messngr was taken already.
    bool ownsMailslot() const;
    int openPopups() const;

signals:
    // A pop-up came on screen (one that a reader closed at once never does).
    void popupShown(QDialog* popup);

private:
    struct Message {
        std::string from, to, text; // OEM
        std::size_t cost() const {
            return from.size() + to.size() + text.size() + kWaitingMessageCost;
        }
    };
    struct Bridge;
    bool enqueue(Message message); // any thread
    // Moves the mailslot's datagrams into the waiting queue; on the thread
    // that delivered one (the node's), and on the GUI thread once there is
    // room again.
    void drainMailslot();
    void showWaiting();
    void showPopup(const Message& message);
    void drawPopup(QDialog* popup, const QString& body);
    bool isOpen(QDialog* popup) const;
    void popupRead(QDialog* popup);
    HWND newestUnreadPopup() const;

    netbios::Node& node_;
    int mailslotHandler_ = -1;
    HANDLE mailslot_;
    std::shared_ptr<Bridge> bridge_;
    std::mutex drainLock_; // one drain at a time; guards lastDatagram_
    std::string lastDatagram_;
    // Open pop-ups in arrival order; read: a reader has taken its text.
    struct Open {
        QPointer<QDialog> popup;
        QPointer<RegisteredDialog> registered;
        bool read = false;
    };
    QList<Open> open_;

    std::mutex waitingLock_;
    std::deque<Message> waiting_;
    std::size_t waitingBytes_ = 0;
    std::size_t maxWaitingBytes_ = kMaxWaitingBytes;

    std::unique_ptr<handover::Server> handover_;
};

// The platform's network side, once per process after the QApplication
// exists: the process node (its name service answers in both families),
// and on the NT family the Messenger service; on the 9x family the
// program's own \\.\mailslot\messngr receives the messenger datagrams.
void startPlatform();

} // namespace msgsvc
