#include "logind_sleep_wake.h"

#include "platform/dbus/names.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace platform {

Q_LOGGING_CATEGORY(sleep_log, "mavrole.sleep", QtInfoMsg)

namespace {
const dbus::Object &logind = dbus::logind_manager;
}  // namespace

LogindSleepWake::LogindSleepWake(std::function<QDBusConnection()> system_bus, QObject *parent)
    : QObject(parent),
      systemBusOf_(std::move(system_bus)) {}

LogindSleepWake::~LogindSleepWake() {
    if (lock_ >= 0) ::close(lock_);
}

void LogindSleepWake::start(std::function<void(Done)> will_sleep, std::function<void()> did_wake) {
    will_sleep_ = std::move(will_sleep);
    did_wake_ = std::move(did_wake);
    bus_ = systemBusOf_();
    if (!bus_.isConnected()) {
        qCInfo(sleep_log) << "no system bus: sleep and wake are not reported";
        return;
    }
    const bool ok = bus_.connect(logind.service, logind.path, logind.interface,
                                 QStringLiteral("PrepareForSleep"), this, SLOT(prepare_for_sleep(bool)));
    if (!ok) {
        qCInfo(sleep_log) << "cannot watch logind: sleep and wake are not reported";
        return;
    }
    take_lock();
}

void LogindSleepWake::take_lock() {
    if (lock_ >= 0 || asking_) return;
    asking_ = true;
    QDBusMessage message = QDBusMessage::createMethodCall(logind.service, logind.path, logind.interface,
                                                          QStringLiteral("Inhibit"));
    message.setArguments({QStringLiteral("sleep"), QStringLiteral("Mavrole"),
                          QStringLiteral("Sessions with other devices end before sleep"),
                          QStringLiteral("delay")});
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, call_timeout_ms), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        asking_ = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid()) {
            if (!std::exchange(toldNoLock_, true))
                qCInfo(
                    sleep_log, "no sleep lock from logind (%s): sleep may come before the sessions end",
                    qPrintable(reply.isError() ? reply.error().message() : QStringLiteral("no descriptor")));
            return;
        }
        // Our own copy: the reply's goes with it.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return;
        lock_ = fd;
        // The answer came after this sleep's work was done: logind waits for nothing more.
        if (sleeping_ && ready_) release_lock();
    });
}

void LogindSleepWake::others_delaying(std::function<void(bool)> answer) {
    if (!bus_.isConnected()) {
        answer(false);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(logind.service, logind.path, logind.interface,
                                                          QStringLiteral("ListInhibitors"));
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, call_timeout_ms), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answer = std::move(answer)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                bool others = false;
                if (reply.type() == QDBusMessage::ReplyMessage &&
                    reply.signature() == QLatin1String("a(ssssuu)")) {
                    const auto list = reply.arguments().first().value<QDBusArgument>();
                    list.beginArray();
                    while (!list.atEnd()) {
                        QString what, who, why, mode;
                        uint uid = 0, pid = 0;
                        list.beginStructure();
                        list >> what >> who >> why >> mode >> uid >> pid;
                        list.endStructure();
                        others = others || (mode == QLatin1String("delay") &&
                                            what.split(QLatin1Char(':')).contains(QLatin1String("sleep")) &&
                                            pid != static_cast<uint>(::getpid()));
                    }
                    list.endArray();
                }
                answer(others);
            });
}

void LogindSleepWake::release_lock() {
    if (lock_ < 0) return;
    ::close(lock_);
    lock_ = -1;
}

void LogindSleepWake::prepare_for_sleep(bool sleeping) {
    if (sleeping) {
        if (sleeping_) return;
        sleeping_ = true;
        ready_ = false;
        const std::uint64_t sleep = ++sleeps_;
        Done done = [self = QPointer<LogindSleepWake>(this), sleep] {
            if (!self || sleep != self->sleeps_ || !self->sleeping_ || self->ready_) return;
            self->ready_ = true;
            self->release_lock();
        };
        if (will_sleep_)
            will_sleep_(std::move(done));
        else
            done();
        return;
    }
    sleeping_ = false;
    take_lock();
    if (did_wake_) did_wake_();
}

}  // namespace platform
