#include "dbus_screen_saver.h"

#include "platform/dbus/names.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace platform {

Q_LOGGING_CATEGORY(screen_saver_log, "mavrole.presence", QtInfoMsg)

namespace {
const dbus::Object &saver = dbus::screen_saver;
const QString reason = QStringLiteral("another device is in use");
}  // namespace

DBusScreenSaver::DBusScreenSaver(QDBusConnection bus, std::function<QDBusConnection()> system_bus,
                                 QObject *parent)
    : QObject(parent),
      bus_(std::move(bus)),
      system_bus_(std::move(system_bus)) {}

DBusScreenSaver::~DBusScreenSaver() {
    unobserve();
    release();
}

QDBusPendingCallWatcher *DBusScreenSaver::call(const QString &method, const QList<QVariant> &arguments) {
    if (!bus_.isConnected()) {
        no_service(QStringLiteral("no session bus"));
        return nullptr;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(saver.service, saver.path, saver.interface, method);
    message.setArguments(arguments);
    return new QDBusPendingCallWatcher(bus_.asyncCall(message, call_timeout_ms), this);
}

void DBusScreenSaver::no_service(const QString &why) {
    if (told_) return;
    told_ = true;
    qCInfo(screen_saver_log, "no screen saver service (%s): the display is not kept awake for peers",
           qPrintable(why));
}

void DBusScreenSaver::hold() {
    wanted_ = true;
    if (cookie_ || inhibiting_) return;
    QDBusPendingCallWatcher *watcher = call(QStringLiteral("Inhibit"), {QStringLiteral("Mavrole"), reason});
    if (!watcher) return;
    inhibiting_ = watcher;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (inhibiting_ == w) inhibiting_ = nullptr;
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // Refused or unanswered: the next hold asks again.
            no_service(reply.error().message());
            return;
        }
        if (wanted_)
            cookie_ = reply.value();
        else
            uninhibit(reply.value());  // released while the answer was on its way
    });
}

void DBusScreenSaver::release() {
    wanted_ = false;
    if (!cookie_) return;
    const uint cookie = *cookie_;
    cookie_.reset();
    uninhibit(cookie);
}

void DBusScreenSaver::uninhibit(uint cookie) {
    QDBusPendingCallWatcher *watcher = call(QStringLiteral("UnInhibit"), {cookie});
    if (!watcher) return;
    track(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError()) qCDebug(screen_saver_log, "UnInhibit: %s", qPrintable(w->error().message()));
    });
}

void DBusScreenSaver::track(QDBusPendingCallWatcher *watcher) {
    std::erase_if(releasing_,
                  [](const QPointer<QDBusPendingCallWatcher> &w) { return !w || w->isFinished(); });
    releasing_.emplace_back(watcher);
}

void DBusScreenSaver::declare_activity() {
    QDBusPendingCallWatcher *watcher = call(QStringLiteral("SimulateUserActivity"), {});
    if (!watcher) return;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError()) no_service(w->error().message());
    });
}

void DBusScreenSaver::lock() {
    QDBusPendingCallWatcher *watcher = call(QStringLiteral("Lock"), {});
    if (!watcher) {
        lock_session();
        return;
    }
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (!w->isError()) return;
        qCInfo(screen_saver_log, "the screen saver did not lock (%s): asking logind",
               qPrintable(w->error().message()));
        lock_session();
    });
}

// logind's Lock of the session this program runs in; the desktop's locker answers it.
void DBusScreenSaver::lock_session() {
    QDBusConnection system = system_bus_();
    if (!system.isConnected()) {
        qCWarning(screen_saver_log, "cannot lock the screen: no screen saver and no system bus");
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        dbus::logind_manager.service, dbus::logind_own_session, dbus::logind_session, QStringLiteral("Lock"));
    auto *watcher = new QDBusPendingCallWatcher(system.asyncCall(message, call_timeout_ms), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            qCWarning(screen_saver_log, "cannot lock the screen: %s", qPrintable(w->error().message()));
    });
}

void DBusScreenSaver::observe(std::function<void(bool)> changed) {
    changed_ = std::move(changed);
    if (observing_ || !bus_.isConnected()) return;
    // Naming the service takes signals only from whoever owns that name.
    observing_ = bus_.connect(saver.service, saver.path, saver.interface, QStringLiteral("ActiveChanged"),
                              this, SLOT(active_changed(bool)));
}

void DBusScreenSaver::unobserve() {
    changed_ = nullptr;
    if (!observing_) return;
    bus_.disconnect(saver.service, saver.path, saver.interface, QStringLiteral("ActiveChanged"), this,
                    SLOT(active_changed(bool)));
    observing_ = false;
}

void DBusScreenSaver::active_changed(bool active) {
    if (changed_) changed_(active);
}

void DBusScreenSaver::settle() {
    // An Inhibit still on its way is answered first: its cookie is then given back.
    if (QPointer<QDBusPendingCallWatcher> w = inhibiting_) w->waitForFinished();
    for (const QPointer<QDBusPendingCallWatcher> &w : std::vector(releasing_))
        if (w) w->waitForFinished();
    releasing_.clear();
}

}  // namespace platform
