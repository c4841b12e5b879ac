// The session on a Linux desktop. A lock: the screen saver's ActiveChanged(true) on the
// session bus, or logind's Lock signal or LockedHint turning true for this session on the
// system bus. A switch to another user's session: the logind session's Active turning
// false, or read false once the session is found; the switch back: Active turning true
// again. Activation: the application turning active. Without a bus or a service, what it
// would have told is not told (logged once).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "session.h"

namespace platform {

class DesktopSession final : public QObject, public Session {
    Q_OBJECT
public:
    // `system_bus` is where logind is asked (tests hand in a private bus).
    explicit DesktopSession(QDBusConnection session_bus = QDBusConnection::sessionBus(),
                            std::function<QDBusConnection()> system_bus = &QDBusConnection::systemBus,
                            QObject *parent = nullptr);
    ~DesktopSession() override;

    void start(Handlers handlers) override;
    void stop() override;

    // The logind session watched; empty until logind named it.
    const QString &logindPath() const { return logindPath_; }

    static constexpr int call_timeout_ms = 2000;

signals:
    // logind named the session it watches (tests wait for it).
    void logindWatched();

private slots:
    void screen_saver_active(bool active);
    void logind_lock();
    void logind_properties(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);

private:
    void find_logind_session();
    void watch_logind_session(const QString &path);
    void read_property(const QString &name);
    void session_property(const QString &name, bool value);
    void locked(const char *why);
    void lock_shown();

    QDBusConnection sessionBus_;
    std::function<QDBusConnection()> systemBusOf_;
    QDBusConnection systemBus_{QString()};
    Handlers handlers_;
    bool started_ = false;
    bool watchingSaver_ = false;
    QString logindPath_;
    std::optional<bool> active_;  // the logind session's Active, once known
    QMetaObject::Connection appState_;
    long generation_ = 0;  // an answer to an earlier start is dropped
};

}  // namespace platform
