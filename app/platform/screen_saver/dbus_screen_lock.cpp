#include "dbus_screen_lock.h"

#include "platform/dbus/names.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <memory>
#include <utility>

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(screen_saver_log)

DBusScreenLock::DBusScreenLock(QDBusConnection session, std::function<QDBusConnection()> system_bus,
                               std::string session_address, QObject *parent)
    : QObject(parent),
      session_(std::move(session)),
      system_bus_(std::move(system_bus)),
      calls_(std::move(session_address)) {}

void DBusScreenLock::start(std::function<void()> asked) { calls_.start(std::move(asked)); }

void DBusScreenLock::stop() { calls_.stop(); }

// Locked when logind marks this session locked or any screen saver is active. A service
// that is not running is not started for the question.
void DBusScreenLock::locked(std::function<void(bool)> answer) {
    struct Asking {
        int pending = 0;
        bool any = false;
        std::function<void(bool)> answer;
        // One question less waits for its answer: the last one answers.
        void one_done() {
            if (--pending == 0 && answer) std::exchange(answer, nullptr)(any);
        }
    };
    auto asking = std::make_shared<Asking>();
    asking->answer = std::move(answer);
    const auto ask = [this, asking](QDBusConnection bus, QDBusMessage message) {
        message.setAutoStartService(false);
        ++asking->pending;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, call_timeout_ms), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [asking](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                const QVariant value = reply.arguments().first();
                asking->any = asking->any || (value.canConvert<QDBusVariant>()
                                                  ? value.value<QDBusVariant>().variant().toBool()
                                                  : value.toBool());
            }
            asking->one_done();
        });
    };
    ++asking->pending;  // until every question is on its way
    if (QDBusConnection system = system_bus_(); system.isConnected()) {
        QDBusMessage hint = QDBusMessage::createMethodCall(
            dbus::logind_manager.service, dbus::logind_own_session, dbus::properties, QStringLiteral("Get"));
        hint.setArguments({dbus::logind_session, QStringLiteral("LockedHint")});
        ask(system, hint);
    }
    if (session_.isConnected())
        for (const char *saver : LockCalls::interfaces) {
            // Each is its own service, at the object its name spells.
            const QString name = QString::fromLatin1(saver);
            const QString path = QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
            ask(session_, QDBusMessage::createMethodCall(name, path, name, QStringLiteral("GetActive")));
        }
    asking->one_done();
}

void DBusScreenLock::ask_again(Again how) {
    if (how == Again::heard_call && calls_.repeat_last()) return;
    lock_session();
}

// logind's Lock of this session: logind tells every locker of the session. Without logind,
// the session's screen saver.
void DBusScreenLock::lock_session() {
    const auto saver_lock = [this] {
        if (!session_.isConnected()) return;
        const dbus::Object &s = dbus::screen_saver;
        session_.asyncCall(
            QDBusMessage::createMethodCall(s.service, s.path, s.interface, QStringLiteral("Lock")),
            call_timeout_ms);
    };
    QDBusConnection system = system_bus_();
    if (!system.isConnected()) {
        saver_lock();
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        dbus::logind_manager.service, dbus::logind_own_session, dbus::logind_session, QStringLiteral("Lock"));
    auto *watcher = new QDBusPendingCallWatcher(system.asyncCall(message, call_timeout_ms), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [saver_lock](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (!w->isError()) return;
        qCInfo(screen_saver_log, "logind did not pass the lock on (%s): asking the screen saver",
               qPrintable(w->error().message()));
        saver_lock();
    });
}

}  // namespace platform
