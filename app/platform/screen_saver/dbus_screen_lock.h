// The screen lock over D-Bus: the screen savers' Lock calls heard on the session bus
// (lock_calls.h); whether the screen is locked, as logind's LockedHint of this session and
// the screen savers' GetActive say; and the lock asked for again, as the call heard or as
// logind's Lock of this session. Every call is asynchronous and bounded.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <string>

#include "lock_calls.h"
#include "screen_lock.h"

namespace platform {

class DBusScreenLock final : public QObject, public ScreenLock {
    Q_OBJECT
public:
    // `session_address`: the session bus `session` is on, for the monitor (empty:
    // $DBUS_SESSION_BUS_ADDRESS).
    explicit DBusScreenLock(QDBusConnection session = QDBusConnection::sessionBus(),
                            std::function<QDBusConnection()> system_bus = &QDBusConnection::systemBus,
                            std::string session_address = {}, QObject *parent = nullptr);

    void start(std::function<void()> asked) override;
    void stop() override;
    void locked(std::function<void(bool)> answer) override;
    void ask_again(Again how) override;

    static constexpr int call_timeout_ms = 500;

private:
    void lock_session();

    QDBusConnection session_;
    std::function<QDBusConnection()> system_bus_;
    LockCalls calls_;
};

}  // namespace platform
