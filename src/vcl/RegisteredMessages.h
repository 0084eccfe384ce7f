// SPDX-License-Identifier: GPL-3.0-or-later
// Registered window messages that other processes of the user broadcast,
// delivered on the GUI thread.
#pragma once

#include "winapi/wintypes.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vcl {

// Listens for the registered message of the given name (see
// RegisterWindowMessageA) while it exists; emits Received on the thread the
// object lives in (the GUI thread). One listener per name and process.
class TRegisteredMessageListener : public QObject {
    Q_OBJECT
public:
    TRegisteredMessageListener(const QString& messageName, QObject* parent = nullptr);
    ~TRegisteredMessageListener() override;

    UINT Message() const;

signals:
    void Received(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    struct Relay;
    std::shared_ptr<Relay> relay_;
    UINT message_;
};

} // namespace vcl
