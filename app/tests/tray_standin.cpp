// A stand-in for the desktop's tray host on the session bus: owns
// org.kde.StatusNotifierWatcher (with a host registered, so that programs show their
// icons through it), reports every item that registers and reads or drives an item's
// menu (com.canonical.dbusmenu) on request. One JSON line per report or answer on
// standard output, each with "t" (CLOCK_MONOTONIC, nanoseconds); one JSON command per
// line on standard input:
//   {"ready":true}                                   once the watcher's name is owned
//   {"event":"registered","service":S,"path":P}      an item registered
//   {"cmd":"item"}      {"item":{"Title":..,"Status":..,"Menu":..,"Id":..}} the last item's properties
//   {"cmd":"layout"}    AboutToShow on the menu's root, then GetLayout of the whole menu:
//                       {"layout":{"id":0,"props":{..},"children":[..]}}
//   {"cmd":"click","id":N}  Event(N, "clicked"): {"clicked":N}
// A command that cannot be done answers {"error":TEXT}.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "command_lines.h"
#include "timed_lines.h"

using Json = nlohmann::json;

namespace {

Json to_json(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return value.toLongLong();
    case QMetaType::QString: return value.toString().toStdString();
    case QMetaType::QStringList: {
        Json out = Json::array();
        for (const QString &s : value.toStringList()) out.push_back(s.toStdString());
        return out;
    }
    case QMetaType::QByteArray: return Json{{"bytes", value.toByteArray().size()}};
    default: break;
    }
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path().toStdString();
    if (value.canConvert<QDBusVariant>()) return to_json(value.value<QDBusVariant>().variant());
    return Json(std::string(value.typeName() ? value.typeName() : "?"));
}

// One node of a dbusmenu layout: (ia{sv}av).
Json layout_node(const QDBusArgument &arg) {
    Json node;
    int id = 0;
    QVariantMap props;
    arg.beginStructure();
    arg >> id >> props;
    node["id"] = id;
    node["props"] = Json::object();
    for (auto it = props.begin(); it != props.end(); ++it) {
        const QVariant &v = it.value();
        // Arrays of arrays (shortcuts) come as a nested argument.
        if (v.canConvert<QDBusArgument>()) {
            const QDBusArgument inner = v.value<QDBusArgument>();
            if (inner.currentSignature() == QLatin1String("aas")) {
                Json keys = Json::array();
                inner.beginArray();
                while (!inner.atEnd()) {
                    QStringList chord;
                    inner >> chord;
                    Json c = Json::array();
                    for (const QString &k : chord) c.push_back(k.toStdString());
                    keys.push_back(c);
                }
                inner.endArray();
                node["props"][it.key().toStdString()] = keys;
            } else {
                node["props"][it.key().toStdString()] = inner.currentSignature().toStdString();
            }
            continue;
        }
        node["props"][it.key().toStdString()] = to_json(v);
    }
    node["children"] = Json::array();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        node["children"].push_back(layout_node(child.variant().value<QDBusArgument>()));
    }
    arg.endArray();
    arg.endStructure();
    return node;
}

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QString service;
    QString path;

public slots:
    void RegisterStatusNotifierItem(const QString &item) {
        // Either a bus name (the item at the usual path) or a path on the caller's connection.
        if (item.startsWith(QLatin1Char('/'))) {
            service = message().service();
            path = item;
        } else {
            service = item;
            path = QStringLiteral("/StatusNotifierItem");
        }
        items_ << service + path;
        print({{"event", "registered"}, {"service", service.toStdString()}, {"path", path.toStdString()}});
        emit StatusNotifierItemRegistered(service + path);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

QVariant property(const QString &service, const QString &path, const QString &interface,
                  const QString &name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

const QString item_interface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menu_interface = QStringLiteral("com.canonical.dbusmenu");

Json answer(Watcher &watcher, const Json &cmd) {
    if (watcher.service.isEmpty()) return {{"error", "no item registered"}};
    const std::string what = cmd.value("cmd", "");
    if (what == "item") {
        Json out;
        for (const char *name : {"Title", "Status", "Id", "Category", "ToolTip", "IconName", "Menu"})
            out[name] =
                to_json(property(watcher.service, watcher.path, item_interface, QString::fromLatin1(name)));
        return {{"item", out}};
    }
    const QVariant menu_path =
        property(watcher.service, watcher.path, item_interface, QStringLiteral("Menu"));
    const QString menu = menu_path.value<QDBusObjectPath>().path();
    if (menu.isEmpty()) return {{"error", "the item has no menu"}};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (what == "layout") {
        QDBusMessage show = QDBusMessage::createMethodCall(watcher.service, menu, menu_interface,
                                                           QStringLiteral("AboutToShow"));
        show << 0;
        bus.call(show, QDBus::Block, 5000);
        QDBusMessage get = QDBusMessage::createMethodCall(watcher.service, menu, menu_interface,
                                                          QStringLiteral("GetLayout"));
        get << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return {{"error", "GetLayout: " + reply.errorMessage().toStdString()}};
        return {{"revision", reply.arguments().at(0).toUInt()},
                {"layout", layout_node(reply.arguments().at(1).value<QDBusArgument>())}};
    }
    if (what == "click") {
        const int id = cmd.value("id", -1);
        QDBusMessage event =
            QDBusMessage::createMethodCall(watcher.service, menu, menu_interface, QStringLiteral("Event"));
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << uint(0);
        const QDBusMessage reply = bus.call(event, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return {{"error", "Event: " + reply.errorMessage().toStdString()}};
        return {{"clicked", id}};
    }
    return {{"error", "unknown command"}};
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Watcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::cerr << "tray-standin: cannot register on the session bus" << std::endl;
        return 1;
    }
    CommandLines commands([&](const Json &cmd) {
        print(cmd.is_object() ? answer(watcher, cmd) : Json{{"error", "not a JSON object"}});
    });
    print({{"ready", true}});
    return app.exec();
}

#include "tray_standin.moc"
