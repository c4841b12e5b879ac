// A stand-in for logind on the bus it is given as its session bus (a private bus that
// plays the system bus): org.freedesktop.login1 with the Manager's GetSession, and two
// sessions, "2" (this one) and "c3" (another user's), whose Active and LockedHint can be
// read; session "2" is also ".../session/auto". GetSession names the session asked for; for
// "auto", the session of the caller's user as the arguments name it (`logind-standin 2=1001
// c3=1002`: session=uid), else "2". Prints {"event":"get_session","id":..,"uid":..} for each
// GetSession. The Manager's Inhibit hands out locks as logind does: the write end of a pipe,
// held until every copy of it is closed; it prints {"event":"inhibit","what","who","why",
// "mode"} and, once the lock is let go, {"event":"inhibit_released","who"}; ListInhibitors
// lists those held, with the holder's pid. A session's Lock method sends its Lock signal, as
// logind does ({"event":"lock_session","session"}), and SetLockedHint sets LockedHint
// ({"event":"locked_hint","value"}). Reads commands on standard input:
//   {"cmd":"lock","session":"2"}                       the session's Lock signal
//   {"cmd":"unlock","session":"2"}                     the session's Unlock signal
//   {"cmd":"set","session":"2","property":"Active","value":false,"invalidate":false}
//       the property changes; PropertiesChanged carries the new value, or with "invalidate"
//       only its name
//   {"cmd":"sleep","freeze":PID,"timeout":S}           PrepareForSleep(true); then, as logind,
//       waits until every delay lock on sleep is let go, or S seconds (5, logind's
//       InhibitDelayMaxSec), and "suspends": stops PID (SIGSTOP) and prints {"event":"slept",
//       "locks":N (delay locks held at the signal),"waited_out":B,"locked":B (session 2's
//       LockedHint then)}
//   {"cmd":"wake"}                                     continues PID (SIGCONT), then
//       PrepareForSleep(false); prints {"event":"woke"}
// Prints {"ready": true} once registered.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_lines.h"

namespace {

const QString session_interface = QStringLiteral("org.freedesktop.login1.Session");

void print(const nlohmann::json &line) { std::cout << line.dump() << std::endl; }

QString session_path(const QString &id) {
    // logind escapes a leading digit of the id in its object path.
    QString out = QStringLiteral("/org/freedesktop/login1/session/");
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar c = id[i];
        if ((c.isLetter() && c.unicode() < 128) || (i > 0 && c.isDigit()))
            out += c;
        else
            out += QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// One entry of ListInhibitors: what, who, why, mode, uid, pid.
struct Inhibitor {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
};

QDBusArgument &operator<<(QDBusArgument &a, const Inhibitor &i) {
    a.beginStructure();
    a << i.what << i.who << i.why << i.mode << i.uid << i.pid;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, Inhibitor &i) {
    a.beginStructure();
    a >> i.what >> i.who >> i.why >> i.mode >> i.uid >> i.pid;
    a.endStructure();
    return a;
}

}  // namespace

Q_DECLARE_METATYPE(Inhibitor)

namespace {

class Session : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(bool Active READ active)
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    Session(QDBusConnection bus, QString id) : bus_(bus), id_(std::move(id)) {}
    QString id() const { return id_; }
    bool active() const { return active_; }
    bool lockedHint() const { return lockedHint_; }
    QString path() const { return session_path(id_); }

    void lock() { bus_.send(QDBusMessage::createSignal(path(), session_interface, QStringLiteral("Lock"))); }
    void unlock() {
        bus_.send(QDBusMessage::createSignal(path(), session_interface, QStringLiteral("Unlock")));
    }
    void set(const QString &name, bool value, bool invalidate) {
        if (name == QLatin1String("Active"))
            active_ = value;
        else if (name == QLatin1String("LockedHint"))
            lockedHint_ = value;
        else
            return;
        QDBusMessage signal = QDBusMessage::createSignal(
            path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        QVariantMap changed;
        QStringList invalidated;
        if (invalidate)
            invalidated << name;
        else
            changed.insert(name, value);
        signal << session_interface << changed << invalidated;
        bus_.send(signal);
    }

public slots:
    void Lock() {
        print({{"event", "lock_session"}, {"session", id_.toStdString()}});
        lock();
    }
    void SetLockedHint(bool locked) {
        print({{"event", "locked_hint"}, {"value", locked}});
        set(QStringLiteral("LockedHint"), locked, false);
    }

private:
    QDBusConnection bus_;
    QString id_;
    bool active_ = true;
    bool lockedHint_ = false;
};

const QString manager_path = QStringLiteral("/org/freedesktop/login1");
const QString manager_interface = QStringLiteral("org.freedesktop.login1.Manager");

class Manager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    Manager(QDBusConnection bus, const std::map<QString, std::unique_ptr<Session>> &sessions,
            std::map<uint, QString> users)
        : bus_(bus),
          sessions_(sessions),
          users_(std::move(users)) {
        limit_.setSingleShot(true);
        limit_.callOnTimeout([this] { suspend(true); });
    }

    void sleep(pid_t freeze, double timeout_s) {
        frozen_ = freeze;
        sleeping_ = delay_locks();
        prepare_for_sleep(true);
        limit_.start(static_cast<int>(timeout_s * 1000));
        if (*sleeping_ == 0) suspend(false);
    }

    void wake() {
        if (frozen_ > 0) ::kill(frozen_, SIGCONT);
        frozen_ = 0;
        prepare_for_sleep(false);
        print({{"event", "woke"}});
    }

public slots:
    QList<Inhibitor> ListInhibitors() {
        QList<Inhibitor> out;
        for (const auto &l : locks_)
            if (l->notifier.isEnabled()) out.append(l->entry);
        return out;
    }

    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode) {
        print({{"event", "inhibit"},
               {"what", what.toStdString()},
               {"who", who.toStdString()},
               {"why", why.toStdString()},
               {"mode", mode.toStdString()}});
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no pipe"));
            return {};
        }
        // The reply carries a copy of the write end; the lock ends when the last copy closes.
        QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        auto lock =
            std::make_unique<Lock>(ends[0], what.split(QLatin1Char(':')).contains(QStringLiteral("sleep")) &&
                                                mode == QLatin1String("delay"));
        const uint pid = connection().interface()->servicePid(message().service()).value();
        lock->entry = {what, who, why, mode, 0, pid};
        Lock *raw = lock.get();
        QObject::connect(&lock->notifier, &QSocketNotifier::activated, [this, raw, who] {
            char byte;
            if (::read(raw->fd, &byte, 1) > 0) return;
            print({{"event", "inhibit_released"}, {"who", who.toStdString()}});
            raw->notifier.setEnabled(false);
            raw->delays = false;
            // Not under its own notifier's signal.
            QTimer::singleShot(
                0, [this, raw] { std::erase_if(locks_, [raw](const auto &l) { return l.get() == raw; }); });
            if (sleeping_ && delay_locks() == 0) suspend(false);
        });
        locks_.push_back(std::move(lock));
        return handed;
    }

    QDBusObjectPath GetSession(const QString &id) {
        const uint uid = bus_.interface()->serviceUid(message().service()).value();
        print({{"event", "get_session"}, {"id", id.toStdString()}, {"uid", uid}});
        QString wanted = id;
        if (id == QLatin1String("auto")) {
            auto user = users_.find(uid);
            wanted = user != users_.end() ? user->second : QStringLiteral("2");
        }
        if (!sessions_.count(wanted)) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                           QStringLiteral("no such session"));
            return {};
        }
        return QDBusObjectPath(session_path(wanted));
    }

private:
    struct Lock {
        Lock(int read_end, bool delays_sleep)
            : fd(read_end),
              delays(delays_sleep),
              notifier(read_end, QSocketNotifier::Read) {}
        ~Lock() { ::close(fd); }
        int fd;
        bool delays;
        QSocketNotifier notifier;
        Inhibitor entry;
    };

    std::size_t delay_locks() const {
        return static_cast<std::size_t>(
            std::count_if(locks_.begin(), locks_.end(), [](const auto &l) { return l->delays; }));
    }
    void prepare_for_sleep(bool sleeping) {
        QDBusMessage signal =
            QDBusMessage::createSignal(manager_path, manager_interface, QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        bus_.send(signal);
    }
    // The machine suspends: the program stops where it is.
    void suspend(bool waited_out) {
        const std::size_t locks = *sleeping_;
        sleeping_.reset();
        limit_.stop();
        if (frozen_ > 0) ::kill(frozen_, SIGSTOP);
        const auto own = sessions_.find(QStringLiteral("2"));
        print({{"event", "slept"},
               {"locks", locks},
               {"waited_out", waited_out},
               {"locked", own != sessions_.end() && own->second->lockedHint()}});
    }

    QDBusConnection bus_;
    const std::map<QString, std::unique_ptr<Session>> &sessions_;
    std::map<uint, QString> users_;  // whose session "auto" names
    std::vector<std::unique_ptr<Lock>> locks_;
    // While going to sleep: the delay locks held at PrepareForSleep(true).
    std::optional<std::size_t> sleeping_;
    QTimer limit_;
    pid_t frozen_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<Inhibitor>();
    qDBusRegisterMetaType<QList<Inhibitor>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::map<QString, std::unique_ptr<Session>> sessions;
    for (const QString &id : {QStringLiteral("2"), QStringLiteral("c3")})
        sessions.emplace(id, std::make_unique<Session>(bus, id));
    std::map<uint, QString> users;
    for (const QString &argument : app.arguments().mid(1)) {
        const QStringList parts = argument.split(QLatin1Char('='));
        bool number = false;
        const uint uid = parts.value(1).toUInt(&number);
        if (parts.size() != 2 || !number || !sessions.count(parts[0])) {
            std::cerr << "logind-standin: not SESSION=UID: " << argument.toStdString() << std::endl;
            return 2;
        }
        users[uid] = parts[0];
    }
    Manager manager(bus, sessions, std::move(users));
    bool ok = bus.registerObject(manager_path, &manager, QDBusConnection::ExportAllSlots);
    const auto exported = QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots;
    for (const auto &[id, s] : sessions) ok = ok && bus.registerObject(s->path(), s.get(), exported);
    // The caller's own session, as logind names it for the program.
    ok = ok && bus.registerObject(session_path(QStringLiteral("auto")),
                                  sessions.at(QStringLiteral("2")).get(), exported);
    if (!ok || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::cerr << "logind-standin: cannot register on the bus" << std::endl;
        return 1;
    }
    CommandLines commands([&](const nlohmann::json &c) {
        if (!c.is_object()) return;
        if (c.value("cmd", "") == "sleep") manager.sleep(c.value("freeze", 0), c.value("timeout", 5.0));
        if (c.value("cmd", "") == "wake") manager.wake();
        auto it = sessions.find(QString::fromStdString(c.value("session", "2")));
        if (it == sessions.end()) return;
        const std::string cmd = c.value("cmd", "");
        if (cmd == "lock") it->second->lock();
        if (cmd == "unlock") it->second->unlock();
        if (cmd == "set")
            it->second->set(QString::fromStdString(c.value("property", "")), c.value("value", false),
                            c.value("invalidate", false));
    });
    print({{"ready", true}});
    return app.exec();
}

#include "logind_standin.moc"
