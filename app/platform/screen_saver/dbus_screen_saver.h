// The screen saver over D-Bus: org.freedesktop.ScreenSaver on the session bus (Inhibit,
// UnInhibit, SimulateUserActivity, Lock and its ActiveChanged signal), with logind's
// session Lock on the system bus where no screen saver answers. Every call is
// asynchronous and bounded; with no service on the bus this says so once and does nothing.
#pragma once

#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QPointer>

#include "screen_saver.h"

namespace platform {

class DBusScreenSaver final : public QObject, public ScreenSaver {
    Q_OBJECT
public:
    // `system_bus` is asked for only when locking through logind.
    explicit DBusScreenSaver(QDBusConnection bus = QDBusConnection::sessionBus(),
                             std::function<QDBusConnection()> system_bus = &QDBusConnection::systemBus,
                             QObject *parent = nullptr);
    ~DBusScreenSaver() override;

    void hold() override;
    void release() override;
    bool held() const override { return cookie_.has_value(); }
    void declare_activity() override;
    void lock() override;
    void observe(std::function<void(bool)> changed) override;
    void unobserve() override;
    void settle() override;

    // How long any one call may take before it counts as unanswered.
    static constexpr int call_timeout_ms = 500;

private slots:
    void active_changed(bool active);

private:
    QDBusPendingCallWatcher *call(const QString &method, const QList<QVariant> &arguments);
    void uninhibit(uint cookie);
    void lock_session();
    void no_service(const QString &why);
    void track(QDBusPendingCallWatcher *watcher);

    QDBusConnection bus_;
    std::function<QDBusConnection()> system_bus_;
    bool wanted_ = false;
    std::optional<uint> cookie_;
    QPointer<QDBusPendingCallWatcher> inhibiting_;
    std::vector<QPointer<QDBusPendingCallWatcher>> releasing_;
    std::function<void(bool)> changed_;
    bool observing_ = false;
    bool told_ = false;  // the missing service was logged
};

}  // namespace platform
