#include "dbus_notifications.h"

#include "platform/dbus/names.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

namespace platform {

Q_LOGGING_CATEGORY(notifications_log, "mavrole.notifications", QtInfoMsg)

namespace {
const dbus::Object &server = dbus::notifications;  // the notification server
const QString default_action = QStringLiteral("default");
}  // namespace

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent),
      bus_(std::move(bus)) {}

void DBusNotifications::start() {
    if (started_ || !bus_.isConnected()) return;
    started_ = true;
    bus_.connect(server.service, server.path, server.interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(action_invoked(uint, QString)));
    bus_.connect(server.service, server.path, server.interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(closed(uint, uint)));
    auto call = bus_.asyncCall(QDBusMessage::createMethodCall(server.service, server.path, server.interface,
                                                              QStringLiteral("GetCapabilities")));
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError())
            qCInfo(notifications_log, "no notification service: %s", qPrintable(reply.error().message()));
        else
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
        w->deleteLater();
    });
}

QDBusMessage DBusNotifications::notify_call(const Notification &n, uint replaces) const {
    QVariantMap hints;
    hints.insert(QStringLiteral("paths"), n.paths);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("mavrole"));
    if (!n.category.isEmpty()) hints.insert(QStringLiteral("category"), n.category);
    QStringList actions;
    if (!n.action.isEmpty()) actions << default_action << n.action;
    auto message = QDBusMessage::createMethodCall(server.service, server.path, server.interface,
                                                  QStringLiteral("Notify"));
    message << QStringLiteral("Mavrole") << replaces << QStringLiteral("mavrole") << n.title
            << (markup_ ? n.body.toHtmlEscaped() : n.body) << actions << hints << int(-1);
    return message;
}

void DBusNotifications::post(const Notification &n) {
    if (!bus_.isConnected()) return;
    uint replaces = 0;
    quint64 generation = 0;
    if (!n.tag.isEmpty()) {
        Tagged &tagged = tagged_[n.tag];
        replaces = tagged.id;
        generation = tagged.generation = ++tagPosts_;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify_call(n, replaces)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, n, generation](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) return;
                const uint id = reply.value();
                if (!n.tag.isEmpty()) {
                    auto tagged = tagged_.find(n.tag);
                    // Withdrawn or posted again meanwhile: what this post showed goes.
                    if (tagged == tagged_.end() || tagged->generation != generation) {
                        if (tagged == tagged_.end() || tagged->id != id) close(id);
                        return;
                    }
                    tagged->id = id;
                }
                posted_.insert(id, n);
            });
}

void DBusNotifications::withdraw(const QString &tag) {
    auto tagged = tagged_.find(tag);
    if (tagged == tagged_.end()) return;
    const uint id = tagged->id;
    tagged_.erase(tagged);
    if (id != 0) close(id);
}

void DBusNotifications::close(uint id) {
    posted_.remove(id);
    if (!bus_.isConnected()) return;
    auto message = QDBusMessage::createMethodCall(server.service, server.path, server.interface,
                                                  QStringLiteral("CloseNotification"));
    message << id;
    bus_.asyncCall(message);
}

void DBusNotifications::post_before_exit(const Notification &n) {
    if (!bus_.isConnected()) return;
    // A service that does not answer holds up the end of the program this long at most.
    constexpr int answer_timeout_ms = 2000;
    bus_.call(notify_call(n), QDBus::Block, answer_timeout_ms);
}

void DBusNotifications::action_invoked(uint id, const QString &action) {
    auto it = posted_.find(id);
    if (it == posted_.end() || action != default_action) return;
    // A copy: what a click does may post or close notifications.
    const Notification n = *it;
    if (n.activated)
        n.activated();
    else if (clicked)
        clicked(n.paths);
}

void DBusNotifications::closed(uint id, uint) {
    posted_.remove(id);
    // A tagged one the user closed: the next post shows a new one.
    for (auto it = tagged_.begin(); it != tagged_.end(); ++it)
        if (it->id == id) it->id = 0;
}

}  // namespace platform
