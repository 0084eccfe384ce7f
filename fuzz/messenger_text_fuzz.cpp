// SPDX-License-Identifier: GPL-3.0-or-later
// Pop-up texts from other processes' windows: parsing any text ends, and
// what it gives is a part of the text.
#include "transport/UMsgGet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString popup =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString text = popup, from;
    ParseMessengerText(text, from);
    if (!popup.contains(text) || !popup.contains(from))
        std::abort();
    return 0;
}
