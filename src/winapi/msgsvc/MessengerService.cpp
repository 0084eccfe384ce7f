/*
 * Receives messenger messages by two routes and shows them in pop-ups. Datagrams pass from the
 * node into the local mailslot, whose arrival callback queues drainMailslot on the service's
 * thread; session messages go from the node's handler to showPopup by a queued call. Both routes
 * share the count open_: at the limit the mailslot keeps its messages, while the session handler
 * returns false. Closing a pop-up lowers the count and drains the mailslot again.
 */
#include "winapi/msgsvc/MessengerService.h"

#include "winapi/codepage.h"
#include "winapi/kernel32.h"
#include "winapi/mailslots.h"
#include "winapi/msgsvc/RegisteredDialog.h"
#include "winapi/netbios/name_packet.h" // before node.h, which uses its NodeStatusEntry
#include "winapi/netbios/node.h"
#include "winapi/platform.h"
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

#include <mutex>
#include <vector>

namespace msgsvc {
namespace {

const char* const kMessengerMailslot = "\\MAILSLOT\\MESSNGR";

QString fromOem(std::string_view oem) {
    return QString::fromStdString(codepage::toUtf8(codepage::oemToAnsi(oem), codepage::Page::Ansi));
}

// Queues mailslot writes that arrive for our names into the local mailslot
// of that name (none = dropped, as on Windows).
int bridgeMailslot(netbios::Node& node) {
    // The returned id is what the destructor needs to take the handler off again.
    return node.addMailslotHandler(kMessengerMailslot, [](const netbios::MailslotMessage& m) {
        mailslots::deliver(m.mailslot, m.data);
    });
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
        // The filter and the timer may both ask for deletion, which Qt allows. Being a child of
        // the pop-up, the object also goes when the pop-up closes earlier.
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
    // Held while a handler uses service, so the destructor cannot clear the pointer halfway
    // through a message.
    std::mutex lock;
    MessengerService* service = nullptr;
};

QString popupText(const QString& from, const QString& to, const QDateTime& at,
                  const QString& text) {
    // The four-argument arg replaces all places in one pass, so a sender named "%2" stays as it
    // is. The text is appended afterwards for the same reason: percent signs in it are never read
    // as places.
    return QStringLiteral("Сообщение от %1 для %2 на %3 %4\r\n\r\n")
               .arg(from, to, at.toString(QStringLiteral("dd.MM.yyyy")),
                    at.toString(QStringLiteral("HH:mm:ss"))) +
           text;
}

MessengerService::MessengerService(netbios::Node& node, QObject* parent)
    : QObject(parent), node_(node), bridge_(std::make_shared<Bridge>()) {
    bridge_->service = this;
    mailslot_ = CreateMailslotA("\\\\.\\mailslot\\messngr", 0, 0, nullptr);
    // Without the mailslot the service still shows session messages; mailslotHandler_ then stays
    // -1, which the destructor checks.
    if (mailslot_ != INVALID_HANDLE_VALUE) {
        mailslots::setArrivalCallback(mailslot_, [this] {
            // Queued because draining creates widgets, which Qt allows only on the GUI thread,
            // while the callback may run on another.
            QMetaObject::invokeMethod(this, &MessengerService::drainMailslot, Qt::QueuedConnection);
        });
        mailslotHandler_ = bridgeMailslot(node_);
    }

    // The handler holds only a weak reference, so the node does not keep the bridge alive after
    // the service.
    std::weak_ptr<Bridge> weak = bridge_;
    node_.setMessageHandler([weak](const smb::ReceivedMessage& m) {
        auto bridge = weak.lock();
        if (!bridge)
            return false;
        std::lock_guard guard(bridge->lock);
        MessengerService* service = bridge->service;
        // Reserves a place before queueing, so messages still on their way count too. fetch_add
        // returns the old value: with 63 open it gives 63 and the message is taken, with 64 it
        // gives 64 and the place is returned. A null service ends the test before anything is
        // counted.
        if (!service || service->open_.fetch_add(1) >= kMaxOpenPopups) {
            if (service)
                --service->open_;
            return false;
        }
        // Converted into own strings here, because the lambda runs after this handler has
        // returned.
        QString from = fromOem(m.from), to = fromOem(m.to), text = fromOem(m.text);
        QMetaObject::invokeMethod(
            service,
            [service, from, to, text] {
                --service->open_; // showPopup counts it again
                service->showPopup(from, to, text);
            },
            Qt::QueuedConnection);
        return true;
    });
}

MessengerService::~MessengerService() {
    node_.setMessageHandler(nullptr);
    {
        // Waits for a handler that is already inside the lock; later ones find a null service and
        // refuse the message.
        std::lock_guard guard(bridge_->lock);
        bridge_->service = nullptr;
    }
    if (mailslotHandler_ >= 0)
        node_.removeMailslotHandler(mailslotHandler_);
    if (mailslot_ != INVALID_HANDLE_VALUE) {
        mailslots::setArrivalCallback(mailslot_, nullptr);
        CloseHandle(mailslot_);
    }
}

bool MessengerService::ownsMailslot() const {
    return mailslot_ != INVALID_HANDLE_VALUE;
}

void MessengerService::drainMailslot() {
    std::vector<char> buffer;
    DWORD next = 0, count = 0;
    // Stops at the limit and leaves the rest in the mailslot; the finished handler of a pop-up
    // resumes here.
    while (open_ < kMaxOpenPopups && GetMailslotInfo(mailslot_, nullptr, &next, &count, nullptr) &&
           count > 0) {
        buffer.resize(next);
        DWORD read = 0;
        if (!ReadFile(mailslot_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            break;
        // originator NUL recipient NUL text NUL ..., all OEM
        std::string_view rest(buffer.data(), read);
        std::string_view fields[3];
        // A missing NUL ends the parsing early and leaves the later fields empty: "PC1", NUL,
        // "PC2" gives a sender, a recipient and no text. Anything after the third field is
        // ignored.
        for (int i = 0; i < 3; ++i) {
            std::size_t nul = rest.find('\0');
            fields[i] = rest.substr(0, nul);
            rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        }
        showPopup(fromOem(fields[0]), fromOem(fields[1]), fromOem(fields[2]));
    }
}

void MessengerService::showPopup(const QString& from, const QString& to, const QString& text) {
    ++open_;
    auto* popup = new QDialog;
    // The dialog has no parent, so closing it is what frees it.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    popup->setWindowTitle(QStringLiteral("Служба сообщений"));
    popup->setObjectName(QStringLiteral("MessengerPopup"));

    const QString body = popupText(from, to, QDateTime::currentDateTime(), text);
    auto* label = new QLabel(body, popup);
    // Qt's default format guesses, and would render a message that looks like HTML as markup.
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

    new RegisteredDialog(popup, {{QStringLiteral("Static"), body},
                                 {QStringLiteral("Button"), QStringLiteral("OK")}});
    connect(popup, &QDialog::finished, this, [this] {
        // The count must fall before the drain: with 64 open, the loop in drainMailslot would
        // otherwise not start and waiting messages would stay there.
        --open_;
        drainMailslot();
    });
    // Taken before show, while the active window is still the one the user works in; with none
    // active there is nothing to give back.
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
    user32detail::setBeepHandler([] {
        // Runs at once when called on the GUI thread, and is queued to it from any other.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QApplication::beep(); });
    });
    netbios::Node& node = netbios::Node::process();
    // The application object owns the service and deletes it at its own end. In the other family
    // only the bridge is set up, and it stays for the life of the node.
    if (platform::config().family == platform::Family::NT)
        new MessengerService(node, QCoreApplication::instance());
    else
        bridgeMailslot(node);
}

} // namespace msgsvc
