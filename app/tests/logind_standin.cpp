// A stand-in for logind on the bus it is given as its session bus (a private bus that
// plays the system bus): org.freedesktop.login1 with the Manager's GetSession, which names
// session "2" for "auto" and "2", and two sessions, "2" (this one) and "c3" (another user's),
// whose Active and LockedHint can be read. Prints {"event":"get_session","id":..} for each
// GetSession. Reads commands on standard input:
//   {"cmd":"lock","session":"2"}                       the session's Lock signal
//   {"cmd":"set","session":"2","property":"Active","value":false,"invalidate":false}
//       the property changes; PropertiesChanged carries the new value, or with "invalidate"
//       only its name
// Prints {"ready": true} once registered.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>

#include <iostream>
#include <map>
#include <memory>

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

private:
    QDBusConnection bus_;
    QString id_;
    bool active_ = true;
    bool lockedHint_ = false;
};

class Manager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit Manager(const std::map<QString, std::unique_ptr<Session>> &sessions) : sessions_(sessions) {}

public slots:
    QDBusObjectPath GetSession(const QString &id) {
        print({{"event", "get_session"}, {"id", id.toStdString()}});
        const QString wanted = id == QLatin1String("auto") ? QStringLiteral("2") : id;
        if (!sessions_.count(wanted)) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                           QStringLiteral("no such session"));
            return {};
        }
        return QDBusObjectPath(session_path(wanted));
    }

private:
    const std::map<QString, std::unique_ptr<Session>> &sessions_;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::map<QString, std::unique_ptr<Session>> sessions;
    for (const QString &id : {QStringLiteral("2"), QStringLiteral("c3")})
        sessions.emplace(id, std::make_unique<Session>(bus, id));
    Manager manager(sessions);
    bool ok = bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                 QDBusConnection::ExportAllSlots);
    for (const auto &[id, s] : sessions)
        ok = ok && bus.registerObject(s->path(), s.get(), QDBusConnection::ExportAllProperties);
    if (!ok || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::cerr << "logind-standin: cannot register on the bus" << std::endl;
        return 1;
    }
    CommandLines commands([&](const nlohmann::json &c) {
        if (!c.is_object()) return;
        auto it = sessions.find(QString::fromStdString(c.value("session", "2")));
        if (it == sessions.end()) return;
        const std::string cmd = c.value("cmd", "");
        if (cmd == "lock") it->second->lock();
        if (cmd == "set")
            it->second->set(QString::fromStdString(c.value("property", "")), c.value("value", false),
                            c.value("invalidate", false));
    });
    print({{"ready", true}});
    return app.exec();
}

#include "logind_standin.moc"
