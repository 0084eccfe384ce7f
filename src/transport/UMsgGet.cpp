// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/UMsgGet.h"

#include "winapi/codepage_qt.h"
#include "winapi/kernel32.h"
#include "winapi/msgsvc/messenger_service.h"
#include "winapi/user32.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// The bytes as the code page helpers take them, without a copy.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// Blanks and control characters, as the trim functions of the class library see them.
bool blank(QChar c) {
    return c.unicode() <= 0x20;
}

QString trimmedLeft(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && blank(s[i]))
        ++i;
    return s.mid(i);
}

QByteArray trimmedBytes(QByteArray s) {
    while (!s.isEmpty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.chop(1);
    qsizetype i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20)
        ++i;
    return s.mid(i);
}

// Position of the first space counted from 1 in s without its leading
// blanks; 0 when there is none.
qsizetype firstSpace(const QString& s) {
    return trimmedLeft(s).indexOf(QLatin1Char(' ')) + 1;
}

// The buffers for a text are not zero-filled: only what is read into them
// becomes resident, not 64 KiB for every message.
QByteArray windowText(HWND window) {
    constexpr int size = 65536;
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    int n = GetWindowTextA(window, buffer.get(), size);
    return QByteArray(buffer.get(), n);
}

QByteArray windowClass(HWND window) {
    char buffer[256];
    int n = GetClassNameA(window, buffer, sizeof buffer);
    return QByteArray(buffer, n);
}

} // namespace

bool ReadMailslotMessage(HANDLE mailslot, QByteArray& datagram, const ErrorBox& errorBox) {
    DWORD nextSize = 0, count = 0;
    if (!GetMailslotInfo(mailslot, nullptr, &nextSize, &count, nullptr) || count == 0 ||
        nextSize == MAILSLOT_NO_MESSAGE)
        return false;
    const DWORD size = std::max<DWORD>(65536, nextSize);
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    DWORD read = 0;
    if (!ReadFile(mailslot, buffer.get(), size, &read, nullptr)) {
        if (errorBox)
            errorBox(QStringLiteral("Ошибка: Не могу читать из почт. ящ."));
        return false;
    }
    datagram = BytesToString(buffer.get(), read);
    return !datagram.isEmpty() && datagram[0] != '\0';
}

void SplitDatagram(const QByteArray& datagram, QString& text, QString& originator,
                   QString& recipient) {
    const msgsvc::MessengerDatagram d = msgsvc::splitMessengerDatagram(view(datagram));
    const std::string* last[] = {&d.from, &d.to, &d.text};
    text = codepage::fromOem(*last[d.fields - 1]);
    if (d.fields > 1)
        originator = codepage::fromOem(d.from);
    if (d.fields > 2)
        recipient = codepage::fromAnsi(d.to);
}

QByteArray BytesToString(const char* buffer, qsizetype count) {
    return count > 0 ? QByteArray(buffer, count) : QByteArray();
}

bool FindMessengerWindow(QString& text, HWND& window, const QString& captionSS) {
    text.clear();
    window = nullptr;
    HWND found = FindWindowA("#32770", nullptr);
    if (!found)
        return false;
    if (codepage::fromAnsi(view(trimmedBytes(windowText(found)))) != captionSS)
        return false;
    if (GetWindow(found, GW_HWNDFIRST) != found)
        return false;
    window = found;
    HWND child = GetWindow(found, GW_CHILD);
    HWND stop = child;
    while (child) {
        stop = child;
        if (windowClass(child) == "Static")
            break;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    if (stop)
        text = codepage::fromAnsi(view(windowText(stop)));
    // Closed while it was read (our close of the step before lands on the
    // GUI thread): what was read may be its caption without its text.
    if (!IsWindow(found)) {
        text.clear();
        window = nullptr;
        return false;
    }
    return true;
}

void ParseMessengerText(QString& text, QString& fromName) {
    QString s = trimmedLeft(text);
    s.remove(0, firstSpace(s)); // "Сообщение"
    s.remove(0, firstSpace(s)); // "от"
    fromName = s.left(std::max<qsizetype>(firstSpace(s) - 1, 0));
    qsizetype blankLine = s.indexOf(QStringLiteral("\r\n\r\n"));
    if (blankLine >= 0) {
        s.remove(0, blankLine + 4);
    } else {
        // No blank line after the header: the text is what follows the first line.
        qsizetype lineEnd = s.indexOf(QLatin1Char('\n'));
        s = lineEnd >= 0 ? s.mid(lineEnd + 1) : QString();
    }
    text = s;
}
