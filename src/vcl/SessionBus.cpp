// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/SessionBus.h"

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

namespace vcl {

bool sessionBusExpected() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // The systemd user bus, which the library finds by itself.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return runtime.startsWith('/') && QFileInfo(QString::fromLocal8Bit(runtime) + "/bus").exists();
}

} // namespace vcl
