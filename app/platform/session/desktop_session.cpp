#include "desktop_session.h"

#include "platform/dbus/names.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <utility>

namespace platform {

Q_LOGGING_CATEGORY(session_log, "mavrole.session", QtInfoMsg)

namespace {
const dbus::Object &saver = dbus::screen_saver;
const dbus::Object &logind = dbus::logind_manager;
using dbus::logind_session;
using dbus::properties;
}  // namespace

DesktopSession::DesktopSession(QDBusConnection session_bus, std::function<QDBusConnection()> system_bus,
                               QObject *parent)
    : QObject(parent),
      sessionBus_(std::move(session_bus)),
      systemBusOf_(std::move(system_bus)) {}

DesktopSession::~DesktopSession() { stop(); }

void DesktopSession::start(Handlers handlers) {
    stop();
    handlers_ = std::move(handlers);
    started_ = true;
    ++generation_;

    // Naming the service takes signals only from whoever owns that name.
    if (sessionBus_.isConnected())
        watchingSaver_ =
            sessionBus_.connect(saver.service, saver.path, saver.interface, QStringLiteral("ActiveChanged"),
                                this, SLOT(screen_saver_active(bool)));
    if (!watchingSaver_) qCInfo(session_log, "no session bus: the screen saver's locks are not seen");

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        appState_ =
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive && handlers_.activated) handlers_.activated();
            });

    find_logind_session();
}

void DesktopSession::stop() {
    if (!started_) return;
    started_ = false;
    ++generation_;
    handlers_ = {};
    disconnect(appState_);
    if (watchingSaver_)
        sessionBus_.disconnect(saver.service, saver.path, saver.interface, QStringLiteral("ActiveChanged"),
                               this, SLOT(screen_saver_active(bool)));
    watchingSaver_ = false;
    if (!logindPath_.isEmpty()) {
        systemBus_.disconnect(logind.service, logindPath_, logind_session, QStringLiteral("Lock"), this,
                              SLOT(logind_lock()));
        systemBus_.disconnect(logind.service, logindPath_, properties, QStringLiteral("PropertiesChanged"),
                              {logind_session}, QString(), this,
                              SLOT(logind_properties(QString, QVariantMap, QStringList)));
    }
    logindPath_.clear();
    active_.reset();
}

// The session this program runs in ("auto": the caller's, else the user's graphical one);
// its signals come from its own object path, not from the alias.
void DesktopSession::find_logind_session() {
    systemBus_ = systemBusOf_();
    if (!systemBus_.isConnected()) {
        qCInfo(session_log, "no system bus: logind's locks and user switches are not seen");
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(logind.service, logind.path, logind.interface,
                                                          QStringLiteral("GetSession"));
    message.setArguments({QStringLiteral("auto")});
    auto *watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(message, call_timeout_ms), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation = generation_](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (generation != generation_) return;
                QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    qCInfo(session_log, "no logind session (%s): its locks and user switches are not seen",
                           qPrintable(reply.error().message()));
                    return;
                }
                watch_logind_session(reply.value().path());
            });
}

void DesktopSession::watch_logind_session(const QString &path) {
    const bool lock = systemBus_.connect(logind.service, path, logind_session, QStringLiteral("Lock"), this,
                                         SLOT(logind_lock()));
    const bool changes = systemBus_.connect(logind.service, path, properties,
                                            QStringLiteral("PropertiesChanged"), {logind_session}, QString(),
                                            this, SLOT(logind_properties(QString, QVariantMap, QStringList)));
    if (!lock || !changes) {
        qCWarning(session_log, "cannot watch the logind session %s", qPrintable(path));
        return;
    }
    logindPath_ = path;
    qCInfo(session_log, "watching the logind session %s", qPrintable(path));
    // A program started in a session that is not in front (autostarted behind another
    // user's) hears no change: it reads where the session stands.
    read_property(QStringLiteral("Active"));
    emit logindWatched();
}

void DesktopSession::screen_saver_active(bool active) {
    if (!active) return;
    locked("the screen saver turned on");
    lock_shown();
}

void DesktopSession::logind_lock() { locked("logind asked to lock"); }

void DesktopSession::logind_properties(const QString &interface, const QVariantMap &changed,
                                       const QStringList &invalidated) {
    if (interface != logind_session) return;
    for (const QString &name : {QStringLiteral("Active"), QStringLiteral("LockedHint")}) {
        if (auto it = changed.find(name); it != changed.end())
            session_property(name, it->toBool());
        else if (invalidated.contains(name))
            read_property(name);  // told only that it changed
    }
}

void DesktopSession::read_property(const QString &name) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(logind.service, logindPath_, properties, QStringLiteral("Get"));
    message.setArguments({logind_session, name});
    auto *watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(message, call_timeout_ms), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name, generation = generation_](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (generation != generation_) return;
                QDBusPendingReply<QDBusVariant> reply = *w;
                if (reply.isError()) {
                    qCWarning(session_log, "cannot read %s of the logind session: %s", qPrintable(name),
                              qPrintable(reply.error().message()));
                    return;
                }
                session_property(name, reply.value().variant().toBool());
            });
}

void DesktopSession::session_property(const QString &name, bool value) {
    if (name == QLatin1String("LockedHint") && value) {
        locked("logind marked the session locked");
        lock_shown();
    }
    if (name != QLatin1String("Active")) return;
    const std::optional<bool> was = std::exchange(active_, value);
    if (!value && was.value_or(true)) {
        if (was)
            qCInfo(session_log, "the session gave way to another");
        else
            qCInfo(session_log, "the session is not the active one: another is in front");
        if (handlers_.resigned) handlers_.resigned();
    } else if (value && !was.value_or(true)) {
        qCInfo(session_log, "the session is the active one again");
        if (handlers_.returned) handlers_.returned();
    }
}

void DesktopSession::locked(const char *why) {
    qCInfo(session_log, "screen locked: %s", why);
    if (handlers_.locked) handlers_.locked();
}

void DesktopSession::lock_shown() {
    if (handlers_.lock_shown) handlers_.lock_shown();
}

}  // namespace platform
