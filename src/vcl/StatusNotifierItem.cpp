// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/StatusNotifierItem.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>
#include <unistd.h>

// Exports a tray icon as a D-Bus object whose properties hold its pictures, tooltip and status.
// The constructor claims a service name and publishes the object; RegisterWithWatcher then
// announces that name. Setters store the new value before emitting their signal, because a host
// answers the signal by reading the property again. Calls from the host come back as the Activated
// and MenuRequested signals. The stream operators here turn the picture and tooltip structures
// into bus arguments and back.
QDBusArgument& operator<<(QDBusArgument& arg, const vcl::SniPixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, vcl::SniPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.argb;
    arg.endStructure();
    return arg;
}

// Travels as (sa(iiay)ss), so the field order is fixed and has to match the reader below.
QDBusArgument& operator<<(QDBusArgument& arg, const vcl::SniToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, vcl::SniToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}

namespace vcl {

namespace {
const QString kPath = QStringLiteral("/StatusNotifierItem");

// The static initialiser runs on the first call only. The types have to be known to QtDBus before
// properties that use them can be sent.
void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    (void)once;
}
} // namespace

// A null icon gives an empty list; otherwise the host gets several sizes to choose from.
SniPixmaps sniPixmaps(const QIcon& icon) {
    SniPixmaps list;
    if (icon.isNull())
        return list;
    for (int size : {16, 22, 32, 48}) {
        QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // The icon may deliver another size than asked for, so the real one is sent. A 16 by 16
        // picture takes 1024 bytes.
        SniPixmap p{image.width(), image.height(), {}};
        p.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // The pixel 0xFF336699 goes out as the bytes FF 33 66 99, whatever the byte order of
            // the machine.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list.append(p);
    }
    return list;
}

TStatusNotifierItem::TStatusNotifierItem(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    registerTypes();
    static int serial = 0;
    // The serial keeps names apart within one process: process 4321 gets the endings 4321-1, then
    // 4321-2.
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++serial);
    // True only when the connection, the name and the object all succeeded; the first failure
    // skips the rest.
    registered_ = bus_.isConnected() && bus_.registerService(service_) &&
                  bus_.registerObject(kPath, this,
                                      QDBusConnection::ExportScriptableSlots |
                                          QDBusConnection::ExportScriptableSignals |
                                          QDBusConnection::ExportAllProperties);
}

TStatusNotifierItem::~TStatusNotifierItem() {
    if (!bus_.isConnected())
        return;
    bus_.unregisterObject(kPath);
    bus_.unregisterService(service_);
}

void TStatusNotifierItem::RegisterWithWatcher() {
    if (!registered_)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kStatusNotifierWatcher, "/StatusNotifierWatcher",
                                       kStatusNotifierWatcher, "RegisterStatusNotifierItem");
    call << service_;
    // Sent without waiting for a reply, so a slow or absent watcher does not hold up the caller.
    bus_.call(call, QDBus::NoBlock);
}

void TStatusNotifierItem::SetIcon(const QIcon& icon) {
    icon_ = sniPixmaps(icon);
    emit NewIcon();
}

void TStatusNotifierItem::SetAttentionIcon(const QIcon& icon) {
    attention_ = sniPixmaps(icon);
    emit NewAttentionIcon();
}

void TStatusNotifierItem::SetToolTip(const QString& text) {
    // An unchanged text sends nothing, which spares the bus when the caller repeats itself.
    if (text == toolTip_)
        return;
    toolTip_ = text;
    emit NewToolTip();
}

void TStatusNotifierItem::SetNeedsAttention(bool on) {
    if (on == attentionOn_)
        return;
    attentionOn_ = on;
    // status() reads the flag, so it has to be set before this.
    emit NewStatus(status());
}

QString TStatusNotifierItem::status() const {
    return attentionOn_ ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

SniToolTip TStatusNotifierItem::toolTip() const {
    // The text goes into the title field; icon name, pictures and body stay empty.
    return {{}, {}, toolTip_, {}};
}

void TStatusNotifierItem::Activate(int x, int y) {
    emit Activated(x, y);
}

void TStatusNotifierItem::SecondaryActivate(int, int) {}

void TStatusNotifierItem::ContextMenu(int x, int y) {
    emit MenuRequested(x, y);
}

void TStatusNotifierItem::Scroll(int, const QString&) {}

} // namespace vcl
