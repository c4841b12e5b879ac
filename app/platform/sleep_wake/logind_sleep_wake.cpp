#include "logind_sleep_wake.h"

#include "platform/dbus/names.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLoggingCategory>

namespace platform {

Q_LOGGING_CATEGORY(sleep_log, "mavrole.sleep", QtInfoMsg)

LogindSleepWake::LogindSleepWake(QObject *parent) : QObject(parent) {}

void LogindSleepWake::start(std::function<void()> will_sleep, std::function<void()> did_wake) {
    will_sleep_ = std::move(will_sleep);
    did_wake_ = std::move(did_wake);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCInfo(sleep_log) << "no system bus: sleep and wake are not reported";
        return;
    }
    const bool ok =
        bus.connect(dbus::logind_manager.service, dbus::logind_manager.path, dbus::logind_manager.interface,
                    QStringLiteral("PrepareForSleep"), this, SLOT(prepare_for_sleep(bool)));
    if (!ok) qCInfo(sleep_log) << "cannot watch logind: sleep and wake are not reported";
}

void LogindSleepWake::prepare_for_sleep(bool sleeping) {
    if (sleeping && will_sleep_) will_sleep_();
    if (!sleeping && did_wake_) did_wake_();
}

}  // namespace platform
