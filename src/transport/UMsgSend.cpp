// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/UMsgSend.h"

#include "winapi/codepage_bestfit.h"
#include "winapi/codepage_qt.h"
#include "winapi/kernel32.h"
#include "winapi/netapi32.h"
#include "winapi/user32.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace {

QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The library and its entry. A send holds a reference for as long as it is
// inside the library; the library is freed when UnbindNetApi has dropped the
// binding and the last such send has returned. Nobody waits for a send.
struct NetApiBinding {
    HMODULE library = nullptr;
    NetMessageBufferSendFn send = nullptr;
    ~NetApiBinding() { FreeLibrary(library); }
};
// Guards the pointer below, not the calls into the library, so a slow send holds up neither other
// sends nor unbinding.
std::mutex netApiLock;
std::shared_ptr<NetApiBinding> netApi;

bool loaded(HMODULE library) {
    return reinterpret_cast<std::uintptr_t>(library) >= 32;
}

// The time a datagram is sent with. Two sends within one millisecond still
// carry different times: receivers take equal datagrams for one delivered
// twice.
QDateTime sendTime() {
    static std::mutex lock;
    static QDateTime last;
    std::lock_guard guard(lock);
    QDateTime now = QDateTime::currentDateTime();
    // Also true when the clock was set back: the times then go on from the last one, a millisecond
    // per send, until the clock has caught up.
    if (last.isValid() && now <= last)
        now = last.addMSecs(1);
    last = now;
    return now;
}

// Message text in the ANSI page, typography the page lacks in plain form.
std::string ansiMessage(const QString& text) {
    return codepage::messageFromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                            std::size_t(text.size())),
        codepage::Page::Ansi);
}

} // namespace

QString MessageAsSent(const QString& text) {
    return codepage::fromOem(codepage::messageAnsiToOem(ansiMessage(text)));
}

QByteArray MessengerSendTime(const QDateTime& localTime, QChar decimalSeparator) {
    // Noon on 1 January 2000 is day 36526 plus 43200000 / 86400000, which gives "36526.5", or
    // "36526,5" with a comma as separator.
    double days = QDate(1899, 12, 30).daysTo(localTime.date()) +
                  localTime.time().msecsSinceStartOfDay() / 86400000.0;
    // Fifteen digits leave ten decimals after a five-digit day number. A millisecond is about
    // 0.0000000116 of a day, so times one millisecond apart still differ in the text.
    QString text = QString::number(days, 'g', 15);
    text.replace(QLatin1Char('.'), decimalSeparator);
    return bytes(codepage::toAnsi(text));
}

QByteArray BuildMessengerDatagram(const QByteArray& originatorOem, const QByteArray& recipient,
                                  const QByteArray& textOem, const QByteArray& sendTime) {
    QByteArray datagram;
    datagram.reserve(originatorOem.size() + recipient.size() + textOem.size() + sendTime.size() +
                     4);
    for (const QByteArray* field : {&originatorOem, &recipient, &textOem, &sendTime}) {
        datagram += *field;
        datagram += '\0';
    }
    return datagram;
}

QList<QByteArray> SplitMessengerText(const QByteArray& textOem, qsizetype room) {
    // With a room of 0 or less a cut would remove nothing and the loop would never end.
    room = std::max<qsizetype>(room, 1);
    QList<QByteArray> pieces;
    QByteArray rest = textOem;
    while (rest.size() > room) {
        // A break exactly at the room's end still counts: the piece fits.
        qsizetype cut = rest.lastIndexOf("\r\n", room);
        qsizetype gap = 2;
        // A break at position 0 counts as none, since it would give an empty piece. With room 5,
        // "ab cd ef" has no line break, is cut at the blank at position 5 and gives "ab cd" and
        // "ef".
        if (cut <= 0) {
            cut = rest.lastIndexOf(' ', room);
            gap = 1;
        }
        if (cut <= 0) {
            cut = room;
            gap = 0;
        }
        pieces.append(rest.left(cut));
        rest.remove(0, cut + gap);
    }
    // An empty text still gives one empty piece, while a text used up by its last cut gets no
    // empty piece after it.
    if (!rest.isEmpty() || pieces.isEmpty())
        pieces.append(rest);
    return pieces;
}

bool SendMailslotMessage(const QString& target, const QString& text) {
    char computer[256] = {};
    DWORD size = sizeof computer;
    GetComputerNameA(computer, &size);
    CharToOemA(computer, computer);
    const QByteArray originator(computer);
    const QByteArray targetAnsi = bytes(codepage::toAnsi(target));
    const QByteArray textOem = bytes(codepage::messageAnsiToOem(ansiMessage(text)));
    const QChar separator = QLocale::system().decimalPoint().front();

    QList<QByteArray> datagrams{BuildMessengerDatagram(originator, targetAnsi, textOem,
                                                       MessengerSendTime(sendTime(), separator))};
    if (datagrams.front().size() > kMaxMessengerDatagram) {
        const qsizetype room =
            kMaxMessengerDatagram - originator.size() - targetAnsi.size() - kMaxSendTimeBytes - 4;
        const QList<QByteArray> pieces = SplitMessengerText(textOem, room);
        if (pieces.size() > kMaxMessengerParts) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        datagrams.clear();
        for (const QByteArray& piece : pieces)
            datagrams.append(BuildMessengerDatagram(originator, targetAnsi, piece,
                                                    MessengerSendTime(sendTime(), separator)));
    }

    const QByteArray path = "\\\\" + targetAnsi + "\\mailslot\\messngr";
    HANDLE file = CreateFileA(path.constData(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // In order, and the message counts as sent only when every part was.
    bool whole = true;
    for (const QByteArray& datagram : datagrams) {
        DWORD written = 0;
        WriteFile(file, datagram.constData(), static_cast<DWORD>(datagram.size()), &written,
                  nullptr);
        whole = written == static_cast<DWORD>(datagram.size());
        if (!whole)
            break;
    }
    CloseHandle(file);
    return whole;
}

void BindNetApi(const ErrorBox& errorBox) {
    HMODULE library = LoadLibraryA("netapi32.dll");
    if (!loaded(library)) {
        if (errorBox)
            errorBox(QStringLiteral("Ошибка: не найдена библиотека netapi32.dll"));
        return;
    }
    auto binding = std::make_shared<NetApiBinding>();
    binding->library = library;
    // Null when the library lacks the entry; the binding is stored all the same, and
    // SendNetMessage returns false for it.
    binding->send =
        reinterpret_cast<NetMessageBufferSendFn>(GetProcAddress(library, "NetMessageBufferSend"));
    std::lock_guard guard(netApiLock);
    netApi = std::move(binding);
}

void UnbindNetApi() {
    // Declared before the guard and so destroyed after it: if this is the last reference, the
    // library is freed with the lock already released.
    std::shared_ptr<NetApiBinding> last;
    std::lock_guard guard(netApiLock);
    last.swap(netApi);
}

bool SendNetMessage(const QString& name, const QString& text) {
    std::shared_ptr<NetApiBinding> binding;
    {
        std::lock_guard guard(netApiLock);
        binding = netApi;
    }
    if (!binding || !binding->send) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    const std::u16string wideName = codepage::toUtf16(codepage::toAnsi(name), codepage::Page::Ansi);
    const std::u16string wideText = codepage::toUtf16(ansiMessage(text), codepage::Page::Ansi);
    NET_API_STATUS status = binding->send(nullptr, wideName.c_str(), nullptr,
                                          reinterpret_cast<const BYTE*>(wideText.c_str()),
                                          static_cast<DWORD>(wideText.size() * 2));
    if (status != NERR_Success)
        SetLastError(status);
    return status == NERR_Success;
}

SendFailure SendFailureOf(DWORD error) {
    switch (error) {
    case NERR_NameNotFound:
    case ERROR_BAD_NETPATH:
    case ERROR_FILE_NOT_FOUND:
        return SendFailure::NotFound;
    case ERROR_HOST_UNREACHABLE:
    case ERROR_SEM_TIMEOUT:
        return SendFailure::NoAnswer;
    case ERROR_REQ_NOT_ACCEP:
        return SendFailure::Refused;
    case ERROR_INVALID_PARAMETER:
        return SendFailure::TooLong;
    case ERROR_MOD_NOT_FOUND:
    case ERROR_PROC_NOT_FOUND:
        return SendFailure::NoLibrary;
    case NERR_NetworkError:
    case ERROR_UNEXP_NET_ERR:
        return SendFailure::NetworkError;
    }
    return SendFailure::Unknown;
}

QString SendFailureText(DWORD error) {
    switch (SendFailureOf(error)) {
    case SendFailure::NotFound:
        return QStringLiteral("Компьютер не найден");
    case SendFailure::NoAnswer:
        return QStringLiteral("Нет ответа");
    case SendFailure::Refused:
        return QStringLiteral("Сообщение отклонено");
    case SendFailure::TooLong:
        return QStringLiteral("Сообщение слишком длинное");
    case SendFailure::NoLibrary:
        return QStringLiteral("Не найдена библиотека netapi32.dll");
    case SendFailure::NetworkError:
        return QStringLiteral("Ошибка сети");
    case SendFailure::Unknown:
        break;
    }
    return error == ERROR_SUCCESS
               ? QStringLiteral("Сообщение не доставлено")
               : QStringLiteral("Сообщение не доставлено (ошибка %1)").arg(error);
}
