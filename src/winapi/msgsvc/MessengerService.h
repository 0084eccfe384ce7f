// The Messenger service of the NT family: owns \\.\mailslot\messngr, takes
// the SMB messages of incoming sessions, and shows every message in a
// pop-up ("#32770", caption "Служба сообщений", a "Static" child with the
// text, an OK button) that appears without taking the keyboard focus.
#pragma once

#include "winapi/wintypes.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QDialog;

namespace netbios {
class Node;
}

namespace msgsvc {

// The pop-up text: "Сообщение от FROM для TO на DATE TIME", a blank line,
// then the text (CR LF line breaks as they came).
QString popupText(const QString& from, const QString& to, const QDateTime& at, const QString& text);

class MessengerService : public QObject {
    Q_OBJECT
public:
    // Pop-ups open at once; beyond that, datagrams wait in the mailslot and
    // SMB messages are refused until one is closed.
    static constexpr int kMaxOpenPopups = 64;

    // Starts receiving on the node (which the caller keeps running and
    // outliving the service). Must be made on the GUI thread.
    explicit MessengerService(netbios::Node& node, QObject* parent = nullptr);
    ~MessengerService() override;

    // False when \\.\mailslot\messngr was taken already.
    bool ownsMailslot() const;
    int openPopups() const { return open_.load(); }

signals:
    void popupShown(QDialog* popup);

private:
    struct Bridge;
    void drainMailslot();
    void showPopup(const QString& from, const QString& to, const QString& text);

    netbios::Node& node_;
    int mailslotHandler_ = -1;
    HANDLE mailslot_;
    std::shared_ptr<Bridge> bridge_;
    std::atomic<int> open_ = 0; // shown plus queued for showing
};

// The platform's network side, once per process after the QApplication
// exists: the process node (its name service answers in both families),
// and on the NT family the Messenger service; on the 9x family the
// program's own \\.\mailslot\messngr receives the messenger datagrams.
void startPlatform();

} // namespace msgsvc
