// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TestControl.h"

#include "controls/TreeColumnFit.h"
#include "core/History.h"
#include "main_window/HistoryGrid.h"
#include "main_window/UWispel.h"
#include "network/UthNW.h"
#include "util/UUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Limit in bytes (1 MiB) on what is left in in_ once the complete lines have been taken out, which
// is one unfinished line.
constexpr qint64 kMaxLine = 1 << 20;
// Limit in bytes (64 MiB) on the replies waiting to be sent to one client.
constexpr qint64 kMaxOutput = 64 << 20;
constexpr int kMaxClients = 4;

// CLOCK_MONOTONIC, which every namespace of the machine shares.
qint64 monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When each history row was filled.
QHash<int, qint64>& rowTimes() {
    // Keyed by row number, so the times hold only until the model is reset; startTestControl
    // clears both tables then.
    static QHash<int, qint64> times;
    return times;
}

// When each sent row got its delivery mark (delivered or failed).
QHash<int, qint64>& doneTimes() {
    static QHash<int, qint64> times;
    return times;
}

// Measures how long the GUI thread is kept from its event loop: the timer asks for a beat every
// millisecond, and a longer gap means that something held the thread. The server has one for all
// its clients, so a start from one resets the figures of another.
struct Heartbeat {
    QTimer timer;
    QElapsedTimer clock;
    // last and maxGap are nanoseconds of clock; over16 and beats are counts.
    qint64 last = 0, maxGap = 0, over16 = 0, beats = 0;
};

// An empty name means the widget with the focus in the whole application, which may be in a box
// and not in the main window. The result is null without a main window, for an unknown name, or
// when nothing has the focus.
QWidget* control(const QString& name) {
    if (!fWispel)
        return nullptr;
    if (name.isEmpty())
        return QApplication::focusWidget();
    return fWispel->findChild<QWidget*>(name);
}

// A control of the main window by its name and type; none without the window.
template <typename T> T* control(const char* name) {
    return fWispel ? fWispel->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QString textOf(QWidget* w) {
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
        return memo->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return {};
}

// Gives 0 for a name it does not know, which the "key" command turns into an error.
int keyCode(const QString& name) {
    static const QHash<QString, int> keys{
        {"Return", Qt::Key_Return}, {"Tab", Qt::Key_Tab},       {"Backspace", Qt::Key_Backspace},
        {"Delete", Qt::Key_Delete}, {"Escape", Qt::Key_Escape}, {"Space", Qt::Key_Space},
        {"Down", Qt::Key_Down},     {"Up", Qt::Key_Up}};
    if (keys.contains(name))
        return keys.value(name);
    // Qt's codes for letters and digits are their upper-case ASCII codes: "a" gives 0x41, which is
    // Qt::Key_A.
    if (name.size() == 1 && name[0].isLetterOrNumber() && name[0].unicode() < 128)
        return name[0].toUpper().unicode();
    return 0;
}

// sendEvent delivers at once, so the control has handled both events on return; if the press opens
// a modal box, the release waits until that box is closed. The text goes along because edit
// controls insert the event's text, not its key code.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

QJsonObject fail(const QString& why) {
    return {{"ok", false}, {"error", why}};
}

// Reads through the model's roles, so it sees what the grid is given to show. A row without a
// recorded time gets 0 for "at" or "doneAt", as QHash::value returns for a missing key.
QJsonArray historyRows() {
    QJsonArray rows;
    auto* grid = fWispel ? fWispel->findChild<QAbstractItemView*>("sgHistory") : nullptr;
    QAbstractItemModel* model = grid ? grid->model() : nullptr;
    if (!model)
        return rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QVariant status = model->index(r, 0).data(HistoryModel::StatusRole);
        if (!status.isValid())
            continue; // the empty row of an empty history
        rows.append(
            QJsonObject{{"status", status.toInt()},
                        {"peer", model->index(r, 0).data(HistoryModel::PeerRole).toString()},
                        {"text", model->index(r, 1).data().toString()},
                        {"tip", model->index(r, 1).data(Qt::ToolTipRole).toString()},
                        {"at", rowTimes().value(r)},
                        {"doneAt", doneTimes().value(r)}});
    }
    return rows;
}

QList<QMessageBox*> visibleBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

// Carries out one command on the GUI thread and returns its reply. The commands before the check
// of target work on the whole program and ignore a missing control; those after it act on the
// named or focused widget. A command that opens a modal box returns only when the box is closed.
QJsonObject run(const QJsonObject& in, Heartbeat& hb) {
    const QString cmd = in["cmd"].toString();
    const QString text = in["text"].toString();
    QWidget* target = control(in["target"].toString());
    if (cmd == "ping")
        return {{"ok", true}};
    if (cmd == "history")
        return {{"ok", true}, {"rows", historyRows()}};
    if (cmd == "count") {
        // cheap enough to poll while a burst comes in
        int incoming = 0;
        if (fWispel) {
            HistoryModel* model = control<THistoryGrid>("sgHistory")->History();
            for (int r = 0; r < model->HistoryCount(); ++r)
                incoming += model->status(r) == StatusIncoming;
        }
        return {{"ok", true}, {"incoming", incoming}};
    }
    if (cmd == "boxes" || cmd == "closebox") {
        QJsonArray list;
        // Listed before one is closed, so the reply to "closebox" still holds the title and text
        // of the box it ended.
        const QList<QMessageBox*> boxes = visibleBoxes();
        for (QMessageBox* box : boxes)
            list.append(QJsonObject{{"title", box->windowTitle()}, {"text", box->text()}});
        if (cmd == "closebox" && !boxes.isEmpty())
            boxes.last()->done(QMessageBox::Ok);
        return {{"ok", true}, {"boxes", list}};
    }
    if (cmd == "heartbeat") {
        if (in["action"].toString() == "start") {
            // The counts and the clock start together, so last = 0 is the moment of the start. An
            // action other than "start" stops the timer and reports; the figures then stay until
            // the next start.
            hb.maxGap = hb.over16 = hb.beats = 0;
            hb.clock.start();
            hb.last = 0;
            hb.timer.start();
            return {{"ok", true}};
        }
        hb.timer.stop();
        // maxGap goes from nanoseconds to milliseconds: 25,000,000 is reported as 25.
        return {{"ok", true},
                {"maxGapMs", double(hb.maxGap) / 1e6},
                {"gapsOver16", hb.over16},
                {"beats", hb.beats}};
    }
    if (cmd == "tree") {
        QJsonArray nodes;
        QTreeWidget* tree = control<QTreeWidget>("tvNetWork");
        if (tree && in["expand"].toBool()) {
            tree->expandAll();           // every group opened, as for a picture
            TTreeColumnFit::Refit(tree); // expandAll tells nobody
        }
        // The iterator goes depth first, each parent before its children, so the levels are enough
        // for the client to rebuild the tree from the flat list.
        if (tree)
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                nodes.append(QJsonObject{{"level", NodeLevel(*it)}, {"text", (*it)->text(0)}});
        return {{"ok", true},
                {"nodes", nodes},
                {"scanning", fWispel && fWispel->Scan.BrowseWorker() != nullptr},
                {"unavailable", fWispel && fWispel->Scan.NetUnavailable}};
    }
    // The reply says only that the command was taken; a client follows the scan through "scanning"
    // in the reply to "tree".
    if (cmd == "scan") {
        if (fWispel)
            fWispel->StartNetworkScan();
        return {{"ok", true}};
    }
    if (cmd == "screenshot") {
        // the window as it is drawn now, to a PNG file
        const bool saved = fWispel && fWispel->grab().save(in["path"].toString(), "PNG");
        return saved ? QJsonObject{{"ok", true}} : fail("not saved");
    }
    if (cmd == "notices")
        return {{"ok", true},
                {"lines",
                 QJsonArray::fromStringList(fWispel ? fWispel->ReceiveNotices() : QStringList())}};
    if (cmd == "window") {
        // action "minimize" first, if given; then the window's state
        if (!fWispel)
            return fail("no window");
        if (in["action"].toString() == "minimize")
            fWispel->showMinimized();
        return {{"ok", true},
                {"visible", fWispel->isVisible()},
                {"minimized", fWispel->isMinimized()},
                {"active", fWispel->isActiveWindow()},
                {"row", control<THistoryGrid>("sgHistory")->Row()}};
    }
    // Queued, so that this command returns and its reply can be sent before the exit begins. With
    // fWispel as the context, the call is dropped if the window is destroyed first.
    if (cmd == "quit") {
        if (fWispel)
            QTimer::singleShot(0, fWispel, [] {
                if (fWispel)
                    fWispel->RequestExit();
            });
        return {{"ok", true}};
    }
    // An unknown command without a usable target also ends here, so it is reported as a missing
    // control and not as an unknown command.
    if (!target)
        return fail("no such control");
    if (cmd == "get")
        return {{"ok", true}, {"text", textOf(target)}};
    if (cmd == "focus") {
        target->setFocus(Qt::OtherFocusReason);
        return {{"ok", true}};
    }
    if (cmd == "set") {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(target))
            memo->setPlainText(text);
        else if (auto* combo = qobject_cast<QComboBox*>(target)) {
            // typed, then left, as a user does: the box takes its level then
            combo->setEditText(text);
            // combo is not null here, and control gives null without a window, so a match also
            // proves that fWispel can be used.
            if (combo == control<QComboBox>("cbHost"))
                fWispel->cbHostExit();
        } else
            return fail("not a text control");
        // Read back from the control, since leaving the box may have changed what was set.
        return {{"ok", true}, {"text", textOf(target)}};
    }
    if (cmd == "key") {
        int key = keyCode(in["key"].toString());
        if (!key)
            return fail("unknown key");
        Qt::KeyboardModifiers mods;
        for (const QJsonValue& m : in["mods"].toArray()) {
            const QString mod = m.toString();
            // An unknown modifier name adds no bits and is no error.
            mods |= mod == "ctrl"    ? Qt::ControlModifier
                    : mod == "shift" ? Qt::ShiftModifier
                    : mod == "alt"   ? Qt::AltModifier
                                     : Qt::NoModifier;
        }
        // Taken before the key is sent, on the same clock as "at" and "doneAt" of the history
        // rows, so the difference is the time from key to row: 5,000,000,000 and 5,012,000,000
        // make 12 ms.
        const qint64 at = monotonicNs();
        pressKey(target, key, mods, text);
        return {{"ok", true}, {"at", at}};
    }
    if (cmd == "click") {
        // a left click in the middle of the control
        const QPointF at = QRectF(target->rect()).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons argument is the state after the event, so the left button is held in the
            // press and no longer in the release.
            QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(target, &event);
        }
        return {{"ok", true}};
    }
    if (cmd == "type") {
        for (QChar c : text) {
            // Other characters go with key code 0 and are carried by the text alone: "a" sends
            // 0x41 with "a", "!" sends 0 with "!".
            int key = c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode() : 0;
            pressKey(target, key, Qt::NoModifier, QString(c));
        }
        return {{"ok", true}, {"text", textOf(target)}};
    }
    return fail("unknown command");
}

// The socket's folder must be ours alone: nobody else may drive the program.
bool privateFolder(const QString& socketPath, QString& why) {
    const QString dir = QFileInfo(socketPath).absolutePath();
    struct stat st {};
    // lstat does not follow a link in the last part of the path, so a symbolic link to a folder is
    // refused here too.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "its folder does not exist";
        return false;
    }
    // 077 covers all rights of group and others: mode 0750 leaves 050 and is refused, 0700 leaves
    // 0 and passes.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        why = "its folder is not private to this user (mode 700)";
        return false;
    }
    return true;
}

// One connection: lines in, one reply line out for each.
class ControlClient : public QObject {
public:
    // Takes over fd, which must be non-blocking, and closes it in the destructor. hb belongs to
    // the server.
    ControlClient(int fd, Heartbeat& hb, QObject* parent)
        : QObject(parent), fd_(fd), hb_(hb), reader_(fd, QSocketNotifier::Read, this),
          writer_(fd, QSocketNotifier::Write, this) {
        // A socket is writable nearly all the time, so the notifier would fire without pause;
        // flush enables it only while bytes are left to send.
        writer_.setEnabled(false);
        connect(&reader_, &QSocketNotifier::activated, this, [this] { readLines(); });
        connect(&writer_, &QSocketNotifier::activated, this, [this] { flush(); });
    }
    ~ControlClient() override { ::close(fd_); }

private:
    void readLines() {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // End of stream drops the connection together with replies not yet sent, so a client must
        // keep its sending side open until it has read them.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            drop();
            return;
        }
        if (n > 0)
            in_.append(chunk, qsizetype(n));
        // A command may open a box and wait in it: no second read meanwhile.
        reader_.setEnabled(false);
        qsizetype nl;
        // One read may hold several commands or part of one: after "A\nB\nC" the first two are run
        // and C stays in in_ for the next read. Their replies are sent together after the loop, so
        // a command that waits in a box also holds back those before it. Other connections are
        // still served meanwhile, and one of them can send "closebox".
        while ((nl = in_.indexOf('\n')) >= 0) {
            const QByteArray line = in_.left(nl).trimmed();
            in_.remove(0, nl + 1);
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            const QJsonObject reply =
                doc.isObject() ? run(doc.object(), hb_) : fail("not a JSON object");
            // Compact JSON has no raw line break, as those inside strings are escaped, so the
            // newline marks the end of the reply. An empty line gets an error reply too, which
            // keeps replies and lines in step.
            out_ += QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
        }
        if (in_.size() > kMaxLine || out_.size() > kMaxOutput) {
            drop(); // a line without end, or a client that does not read: not ours
            return;
        }
        flush();
        reader_.setEnabled(true);
    }

    // Sends what the socket takes now; the rest stays in out_, and writer_ calls this again when
    // there is room.
    void flush() {
        while (!out_.isEmpty()) {
            const ssize_t n = ::send(fd_, out_.constData(), std::size_t(out_.size()),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            if (n <= 0) {
                drop();
                return;
            }
            // send may take only part of the buffer, so just the bytes it accepted are removed.
            out_.remove(0, n);
        }
        // A reply as long as a whole history must not stay held once sent.
        if (out_.isEmpty())
            out_ = QByteArray();
        writer_.setEnabled(!out_.isEmpty());
    }

    // Called from the slots of the notifiers, which are members of this object, so deletion must
    // wait until control is back in the event loop. The server's client count falls only then.
    void drop() {
        reader_.setEnabled(false);
        writer_.setEnabled(false);
        deleteLater();
    }

    int fd_;
    Heartbeat& hb_;
    QSocketNotifier reader_;
    QSocketNotifier writer_;
    QByteArray in_, out_;
};

// The listening socket, open to this user only.
class ControlServer : public QObject {
public:
    // Each step that fails sets error_ and returns, leaving acceptor_ null; the caller must ask
    // listening() before it relies on the server.
    ControlServer(const QByteArray& path, QObject* parent) : QObject(parent), path_(path) {
        // Qt's default coarse timer may shift its beats to save wake-ups, which would blur gaps of
        // a few milliseconds.
        hb_.timer.setTimerType(Qt::PreciseTimer);
        hb_.timer.setInterval(1);
        connect(&hb_.timer, &QTimer::timeout, this, [this] { beat(); });

        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The >= keeps one byte for the closing NUL, which the zeroed addr supplies: with the 108
        // bytes of Linux, a path may have 107.
        if (std::size_t(path.size()) >= sizeof addr.sun_path) {
            error_ = "the path is too long";
            return;
        }
        std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
        // Only a socket left by a copy that died is replaced; any other file
        // under that name is somebody's and stays.
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                error_ = "a file that is not a socket has that name; it is left as it is";
                return;
            }
            ::unlink(path.constData());
        } else if (errno != ENOENT) {
            // A missing file is the normal case and goes on; another error from lstat means the
            // path cannot be judged, so nothing is created.
            error_ = std::strerror(errno);
            return;
        }
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // The mode is set before listen, and until listen a connection is refused, so no client
        // gets in while the socket still has the rights bind gave it.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::chmod(path.constData(), 0600) != 0 || ::listen(fd_, kMaxClients) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        // From here the file under this path is our own, and the destructor may remove it; a path
        // refused above is left alone.
        bound_ = true;
        acceptor_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(acceptor_, &QSocketNotifier::activated, this, [this] { accept(); });
    }
    ~ControlServer() override {
        // The notifier goes before its descriptor is closed, so it never watches a closed number
        // or one that has been given out again.
        delete acceptor_;
        if (fd_ >= 0)
            ::close(fd_);
        if (bound_)
            ::unlink(path_.constData());
    }

    bool listening(QString& why) const {
        why = error_;
        // acceptor_ is made in the last step of the constructor, so it is set only if all the
        // others succeeded; why is then empty.
        return acceptor_ != nullptr;
    }

private:
    void accept() {
        int client;
        // One activation may stand for several waiting connections; the loop takes them until the
        // non-blocking accept4 finds no more.
        while ((client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
            // A client over the limit is accepted and closed at once, so it sees the end of the
            // stream and does not hang in the queue.
            if (clients_ >= kMaxClients) {
                ::close(client);
                continue;
            }
            ++clients_;
            auto* c = new ControlClient(client, hb_, this);
            // Tied to the destruction of the client, so however a connection ends, its place is
            // given back once.
            connect(c, &QObject::destroyed, this, [this] { --clients_; });
        }
    }

    void beat() {
        qint64 now = hb_.clock.nsecsElapsed();
        qint64 gap = now - hb_.last;
        hb_.last = now;
        // The first beat has no beat before it and only sets last. Beats at 1, 2 and 30 ms give
        // gaps of 1 and 28 ms: maxGap is 28 ms, over16 is 1 and beats is 3.
        if (hb_.beats++ == 0)
            return;
        hb_.maxGap = std::max(hb_.maxGap, gap);
        if (gap > 16'000'000)
            ++hb_.over16;
    }

    QByteArray path_;
    QString error_;
    int fd_ = -1;
    bool bound_ = false;
    int clients_ = 0;
    QSocketNotifier* acceptor_ = nullptr;
    Heartbeat hb_;
};

} // namespace

// Returns false when the variable is unset or empty, or when the socket cannot be opened; only the
// latter prints a reason. On success parent owns the server. Call it once the main window exists,
// or the history rows get no times.
bool startTestControl(QObject* parent) {
    const QString path = qEnvironmentVariable("WISPEL_TEST_CONTROL");
    if (path.isEmpty())
        return false;
    QString why;
    if (!privateFolder(path, why)) {
        std::fprintf(stderr, "wispel: test control %s not opened: %s\n",
                     QFile::encodeName(path).constData(), why.toLocal8Bit().constData());
        return false;
    }
    auto* server = new ControlServer(QFile::encodeName(path), parent);
    if (!server->listening(why)) {
        std::fprintf(stderr, "wispel: test control %s not opened: %s\n",
                     QFile::encodeName(path).constData(), why.toLocal8Bit().constData());
        delete server;
        return false;
    }
    if (auto* grid = fWispel ? fWispel->findChild<QAbstractItemView*>("sgHistory") : nullptr) {
        QAbstractItemModel* model = grid->model();
        // Only the first time of a row is kept, so a later change to the row does not move it.
        auto mark = [](int first, int last) {
            const qint64 now = monotonicNs();
            for (int r = first; r <= last; ++r)
                if (!rowTimes().contains(r))
                    rowTimes().insert(r, now);
        };
        // The server is the context of these connections, so they end with it.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, server,
                         [mark](const QModelIndex&, int first, int last) { mark(first, last); });
        QObject::connect(
            model, &QAbstractItemModel::dataChanged, server,
            [model, mark](const QModelIndex& from, const QModelIndex& to) {
                for (int r = from.row(); r <= to.row(); ++r) {
                    const QVariant status = model->index(r, 0).data(HistoryModel::StatusRole);
                    // A row may be filled after it was inserted, or without an insertion, so a
                    // change that leaves it with a text counts as its filling too.
                    if (status.isValid() && !model->index(r, 1).data().toString().isEmpty())
                        mark(r, r);
                    // Statuses 0 and 1 are the two final marks; the first change that shows one of
                    // them gives the time, and later ones leave it.
                    if ((status == 0 || status == 1) && !doneTimes().contains(r))
                        doneTimes().insert(r, monotonicNs());
                }
            });
        // After a reset the row numbers stand for other rows, and old entries would stop mark from
        // recording the new times.
        QObject::connect(model, &QAbstractItemModel::modelReset, server, [] {
            rowTimes().clear();
            doneTimes().clear();
        });
    }
    return true;
}
