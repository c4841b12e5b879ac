// A stand-in for the desktop's notification service on the session bus: registers
// org.freedesktop.Notifications and prints every notification it is asked to show as one
// JSON line {"summary", "body", "paths"}. Prints {"ready": true} once registered.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <iostream>

#include <nlohmann/json.hpp>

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
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int) {
        QVariant v = hints.value(QStringLiteral("paths"));
        QStringList paths = v.canConvert<QDBusArgument>() ? qdbus_cast<QStringList>(v) : v.toStringList();
        nlohmann::json line{{"summary", summary.toStdString()},
                            {"body", body.toStdString()},
                            {"paths", nlohmann::json::array()}};
        for (const QString &p : paths) line["paths"].push_back(p.toStdString());
        std::cout << line.dump() << std::endl;
        return ++last_;
    }
    void CloseNotification(uint) {}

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
    std::cout << nlohmann::json{{"ready", true}}.dump() << std::endl;
    return app.exec();
}

#include "notification_standin.moc"
