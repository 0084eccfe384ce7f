// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon as a StatusNotifierItem on the session bus, for the panels
// that host such items. It is used when the bus's item watcher is there,
// also when the watcher (the panel) comes after the program started or
// comes back after a restart. Blinking is the item's attention state, which
// the host animates itself, so no pictures travel while it blinks.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

namespace vcl {

// The service of the panel's item watcher on the session bus.
inline const QString kStatusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// One picture of an icon as the bus carries it: ARGB32, network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

SniPixmaps sniPixmaps(const QIcon& icon);

class TStatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ emptyName)
    Q_PROPERTY(vcl::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(vcl::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(vcl::SniPixmaps AttentionIconPixmap READ attentionPixmap)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(vcl::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // Registers the item's service and object on `bus`.
    TStatusNotifierItem(const QDBusConnection& bus, QObject* parent);
    ~TStatusNotifierItem() override;

    bool Registered() const { return registered_; }
    const QString& ServiceName() const { return service_; }
    // Tells the watcher about the item (again after the watcher restarted).
    void RegisterWithWatcher();

    void SetIcon(const QIcon& icon);
    void SetAttentionIcon(const QIcon& icon);
    void SetToolTip(const QString& text);
    void SetNeedsAttention(bool on);

    QString category() const { return QStringLiteral("Communications"); }
    QString id() const { return QStringLiteral("wispel"); }
    QString title() const { return QStringLiteral("Wispel"); }
    QString status() const;
    int windowId() const { return 0; }
    QString emptyName() const { return {}; }
    SniPixmaps iconPixmap() const { return icon_; }
    SniPixmaps noPixmaps() const { return {}; }
    SniPixmaps attentionPixmap() const { return attention_; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath("/NO_DBUSMENU"); }

public slots:
    // What the host calls.
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);
    // For the tray icon that owns the item.
    void Activated(int x, int y);
    void MenuRequested(int x, int y);

private:
    QDBusConnection bus_;
    QString service_;
    bool registered_ = false;
    bool attentionOn_ = false;
    SniPixmaps icon_, attention_;
    QString toolTip_;
};

} // namespace vcl

Q_DECLARE_METATYPE(vcl::SniPixmap)
Q_DECLARE_METATYPE(vcl::SniToolTip)

QDBusArgument& operator<<(QDBusArgument& arg, const vcl::SniPixmap& p);
const QDBusArgument& operator>>(const QDBusArgument& arg, vcl::SniPixmap& p);
QDBusArgument& operator<<(QDBusArgument& arg, const vcl::SniToolTip& t);
const QDBusArgument& operator>>(const QDBusArgument& arg, vcl::SniToolTip& t);
