// SPDX-License-Identifier: GPL-3.0-or-later
// Incoming messages: the mailslot read of the 9x family and the capture of
// the Messenger service's pop-ups on the NT family.
//
// Strings: as in UMsgSend.h, text is QString in the program; raw datagrams
// are bytes (QByteArray). Window texts come from the Windows calls in the
// ANSI code page and are converted from there.
#pragma once

#include "transport/UMsgSend.h"
#include "winapi/wintypes.h"

#include <QByteArray>
#include <QString>

// Takes the next waiting message from a mailslot without waiting. True
// when one was taken and its first byte is not NUL. A failed read shows its
// error through errorBox (which the worker routes to the main thread).
bool ReadMailslotMessage(HANDLE mailslot, QByteArray& datagram, const ErrorBox& errorBox);

// The fields of a received datagram: originator, recipient and text up to
// the first three NULs; without a third NUL the rest is the text. Text and
// originator are OEM bytes, the recipient is taken as ANSI. Fields the
// datagram lacks leave originator and recipient unchanged.
void SplitDatagram(const QByteArray& datagram, QString& text, QString& originator,
                   QString& recipient);

// Exactly count bytes of the buffer, NULs included.
QByteArray BytesToString(const char* buffer, qsizetype count);

// The Messenger service's pop-up on top of the dialogs, when its caption
// (trimmed of blanks and control characters) is exactly captionSS: its
// "Static" text (or its last child's) and its handle.
bool FindMessengerWindow(QString& text, HWND& window, const QString& captionSS);

// Splits a pop-up text "Сообщение от FROM для TO на DATE TIME\r\n\r\nTEXT":
// fromName := FROM, text := everything after the first blank line. Without
// a blank line the text is what follows the first line.
void ParseMessengerText(QString& text, QString& fromName);
