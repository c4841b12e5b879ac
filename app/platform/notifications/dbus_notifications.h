// Notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). No bus or no service means no notification, never an error.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>

#include "notifications.h"

namespace platform {

class DBusNotifications : public QObject, public Notifications {
    Q_OBJECT
public:
    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject *parent = nullptr);

    // Listens for clicks and asks the service what it can do.
    void start() override;
    void post(const Notification &notification) override;
    void post_before_exit(const Notification &notification) override;
    void withdraw(const QString &tag) override;

private slots:
    void action_invoked(uint id, const QString &action);
    void closed(uint id, uint reason);

private:
    QDBusMessage notify_call(const Notification &notification, uint replaces = 0) const;
    void close(uint id);

    QDBusConnection bus_;
    bool started_ = false;
    bool markup_ = false;               // the service reads markup in bodies: texts are escaped
    QHash<uint, Notification> posted_;  // by the service's id, until it is closed
    // The tagged ones: the service's id once it answered (0 before), and which post showed
    // it, so that an answer to an earlier post (or to one withdrawn) closes what it showed.
    struct Tagged {
        uint id = 0;
        quint64 generation = 0;
    };
    QHash<QString, Tagged> tagged_;
    quint64 tagPosts_ = 0;
};

}  // namespace platform
