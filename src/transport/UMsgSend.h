// SPDX-License-Identifier: GPL-3.0-or-later
// Outgoing messages: the messenger mailslot datagram and Net Send.
//
// Strings: the program holds text as QString; these functions take and give
// QString and convert at the Windows calls, to the ANSI code page first (the
// text the program would hold on Windows) and from there to what the call
// needs (OEM bytes in the datagram, UTF-16 for Net Send, which goes out in
// OEM too). Typography a page lacks (dashes, quotes, the ellipsis, special
// spaces) goes in its plain form; any other character the pages lack
// becomes '?' on both transports alike.
//
// Only Qt Core is used here, so the command-line sender shares this unit.
#pragma once

#include "winapi/wintypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// Shows a fixed error text to the user (an error box on the main thread).
using ErrorBox = std::function<void(const QString& text)>;

// The text as the recipient reads it, after both code pages.
QString MessageAsSent(const QString& text);

// The send time field: days since 30 December 1899 with the time of day as
// the fraction, in general form with at most 15 significant digits and the
// given decimal separator (the system's: QLocale::system()).
QByteArray MessengerSendTime(const QDateTime& localTime, QChar decimalSeparator);

// One messenger datagram: originator, recipient, text, send time, each
// followed by a NUL. originator and text must already be OEM bytes.
QByteArray BuildMessengerDatagram(const QByteArray& originatorOem, const QByteArray& recipient,
                                  const QByteArray& textOem, const QByteArray& sendTime);

// The most one messenger datagram holds, its four fields and their NULs:
// Samba's nmbd reads at most 576 bytes of a datagram, 407 of them mailslot
// data after the datagram and SMB headers and the mailslot name; Windows
// carries 424 between computers.
constexpr qsizetype kMaxMessengerDatagram = 407;
// The send time field is at most 15 digits and the separator.
constexpr qsizetype kMaxSendTimeBytes = 16;
// A text that needs more datagrams than this (some 4,000 characters) is
// refused.
constexpr qsizetype kMaxMessengerParts = 12;

// The text (OEM bytes) in consecutive pieces of at most `room` bytes, cut
// after whole lines, else after whole words, else within a word that is
// longer than a piece; the line break or blank at a cut is left out. A text
// that fits is one piece, unchanged.
QList<QByteArray> SplitMessengerText(const QByteArray& textOem, qsizetype room);

// Writes the message to \\<target>\mailslot\messngr; true when all of it
// was written; on false GetLastError() tells why. A message whose datagram would exceed
// kMaxMessengerDatagram goes as consecutive datagrams of SplitMessengerText, each with the same
// originator and recipient. target: a computer, group or domain name, "*"
// (the local group) or a dotted IPv4 address, used unchanged.
bool SendMailslotMessage(const QString& target, const QString& text);

// Loads netapi32.dll and looks up NetMessageBufferSend; when the library is
// missing, says so through errorBox and leaves Net Send unusable.
void BindNetApi(const ErrorBox& errorBox);

// Frees the library without waiting: a send still inside it keeps it loaded
// until that send returns; sends started afterwards fail.
void UnbindNetApi();

// NetMessageBufferSend to the name (or dotted address) with the text as
// UTF-16; true only when the recipient accepted it. On false GetLastError()
// holds the call's status (ERROR_PROC_NOT_FOUND without the library).
bool SendNetMessage(const QString& name, const QString& text);

// Why a send failed, from the last-error value its transport left.
enum class SendFailure { Unknown, NotFound, NoAnswer, Refused, TooLong, NoLibrary, NetworkError };
SendFailure SendFailureOf(DWORD error);
// The reason as the user reads it ("Компьютер не найден", "Нет ответа", ...).
QString SendFailureText(DWORD error);
