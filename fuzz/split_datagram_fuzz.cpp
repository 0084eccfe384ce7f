// SPDX-License-Identifier: GPL-3.0-or-later
// Received messenger datagrams: any bytes split without a crash, and the
// fields never hold a NUL.
#include "transport/UMsgGet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray datagram =
        BytesToString(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString text, originator, recipient;
    SplitDatagram(datagram, text, originator, recipient);
    if (text.contains(QChar(0)) || originator.contains(QChar(0)) || recipient.contains(QChar(0)))
        std::abort();
    return 0;
}
