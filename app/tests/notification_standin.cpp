// A stand-in for the desktop's notification service on the session bus: registers
// org.freedesktop.Notifications and prints every notification it is asked to show as one
// JSON line {"event": "notify", "id", "replaces", "summary", "body", "actions", "paths"} (one
// that replaces another keeps its id), and every one it is asked to close as {"event":
// "close", "id"}. Reads
// {"cmd": "click", "id": N} lines on standard input: the user clicks notification N
// (ActionInvoked with "default"). Prints {"ready": true} once registered.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <iostream>

#include <nlohmann/json.hpp>

#include "command_lines.h"

namespace {

class StandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    QString GetServerInformation(QString &vendor, QString &version, QString &spec) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("standin");
    }
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int) {
        QVariant v = hints.value(QStringLiteral("paths"));
        QStringList paths = v.canConvert<QDBusArgument>() ? qdbus_cast<QStringList>(v) : v.toStringList();
        const uint id = replaces != 0 && replaces <= last_ ? replaces : last_ + 1;
        nlohmann::json line{{"event", "notify"},
                            {"id", id},
                            {"replaces", replaces},
                            {"summary", summary.toStdString()},
                            {"body", body.toStdString()},
                            {"actions", nlohmann::json::array()},
                            {"paths", nlohmann::json::array()}};
        for (const QString &a : actions) line["actions"].push_back(a.toStdString());
        for (const QString &p : paths) line["paths"].push_back(p.toStdString());
        std::cout << line.dump() << std::endl;
        if (id > last_) last_ = id;
        return id;
    }
    void CloseNotification(uint id) {
        std::cout << nlohmann::json{{"event", "close"}, {"id", id}}.dump() << std::endl;
    }

public:
    void click(uint id) {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        QDBusConnection::sessionBus().send(signal);
    }

private:
    uint last_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    StandIn standin;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &standin,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::cerr << "notification-standin: cannot register on the session bus" << std::endl;
        return 1;
    }
    CommandLines commands([&](const nlohmann::json &c) {
        if (c.is_object() && c.value("cmd", "") == "click") standin.click(c.value("id", 0u));
    });
    std::cout << nlohmann::json{{"ready", true}}.dump() << std::endl;
    return app.exec();
}

#include "notification_standin.moc"
