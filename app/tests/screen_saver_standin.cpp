// A stand-in for the desktop's screen saver on the session bus: registers
// org.freedesktop.ScreenSaver and prints what it is asked as one JSON line each:
//   {"event":"inhibit","cookie":N,"application":..,"reason":..}   {"event":"uninhibit","cookie":N}
//   {"event":"released","cookie":N}  (the holder's bus connection closed)
//   {"event":"activity"}   {"event":"lock"}
// Like a real locker it turns active and emits ActiveChanged(true) when asked to lock.
// Reads {"cmd":"active","value":BOOL} lines on standard input: the screen locks or unlocks
// here (ActiveChanged). Prints {"ready": true} once registered.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QMap>
#include <QObject>

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "command_lines.h"

namespace {

void print(const nlohmann::json &line) { std::cout << line.dump() << std::endl; }

class StandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit StandIn(QDBusConnection bus) : bus_(bus), watcher_(this) {
        watcher_.setConnection(bus_);
        watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &StandIn::gone);
    }

    void set_active(bool active) {
        if (active == active_) return;
        active_ = active;
        emit ActiveChanged(active);
    }

signals:
    void ActiveChanged(bool active);

public slots:
    uint Inhibit(const QString &application, const QString &reason) {
        const uint cookie = ++last_;
        const QString holder = message().service();
        holders_.insert(cookie, holder);
        watcher_.addWatchedService(holder);
        print({{"event", "inhibit"},
               {"cookie", cookie},
               {"application", application.toStdString()},
               {"reason", reason.toStdString()}});
        return cookie;
    }
    void UnInhibit(uint cookie) {
        if (holders_.remove(cookie) == 0) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such cookie"));
            return;
        }
        print({{"event", "uninhibit"}, {"cookie", cookie}});
    }
    void SimulateUserActivity() { print({{"event", "activity"}}); }
    void Lock() {
        print({{"event", "lock"}});
        set_active(true);
    }
    bool GetActive() { return active_; }
    bool SetActive(bool active) {
        set_active(active);
        return true;
    }

private:
    // A holder that left the bus keeps nothing awake.
    void gone(const QString &holder) {
        for (auto it = holders_.begin(); it != holders_.end();) {
            if (it.value() != holder) {
                ++it;
                continue;
            }
            print({{"event", "released"}, {"cookie", it.key()}});
            it = holders_.erase(it);
        }
        watcher_.removeWatchedService(holder);
    }

    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    QMap<uint, QString> holders_;
    uint last_ = 0;
    bool active_ = false;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandIn standin(bus);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &standin,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::cerr << "screen-saver-standin: cannot register on the session bus" << std::endl;
        return 1;
    }
    CommandLines commands([&](const nlohmann::json &c) {
        if (c.is_object() && c.value("cmd", "") == "active") standin.set_active(c.value("value", false));
    });
    print({{"ready", true}});
    return app.exec();
}

#include "screen_saver_standin.moc"
