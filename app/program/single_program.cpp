#include "program/single_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include "clips/files_group.h"

namespace app {
namespace {

// A start that hands over does not wait long for a program that does not answer.
constexpr int hand_over_timeout_ms = 10000;
// Quitting stops the core, which may wait on a peer for a while.
constexpr int quit_timeout_ms = 30000;

const QString application_interface = QStringLiteral("org.freedesktop.Application");

void say(const QString &text) { std::fprintf(stderr, "mavrole: %s\n", text.toLocal8Bit().constData()); }

// Whether /proc still shows the process as running (not a zombie).
bool runs(pid_t pid) {
    std::FILE *stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!stat) return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // "pid (name) S ...": the state follows the last parenthesis (a name may hold one).
    const char *end = read ? std::strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
}

// Whether the process has ended by `deadline`: its pidfd turns readable when it does. A
// process this one cannot see (gone already, or in another PID namespace) counts as ended.
bool process_ended(uint pid, std::chrono::steady_clock::time_point deadline) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
    if (fd < 0 && errno == ESRCH) return true;
    if (fd < 0) {
        // No pidfds here (an older kernel, or a container's filter refuses them): the process
        // is looked for until it has gone.
        while (runs(static_cast<pid_t>(pid))) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            ::usleep(20000);
        }
        return true;
    }
    int ready = 0;
    do {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ended{fd, POLLIN, 0};
        ready = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready > 0;
}

}  // namespace

std::optional<std::string> program_lock_path() {
    auto folder = clips::container();
    if (!folder) folder = clips::cache_folder();
    if (!folder) return std::nullopt;
    return *folder + "/program.lock";
}

SingleProgram::SingleProgram(QObject *parent) : QObject(parent) {}

SingleProgram::~SingleProgram() {
    if (lock_ >= 0) ::close(lock_);
}

std::optional<int> SingleProgram::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The object first: a call that started this program (D-Bus activation) is
        // delivered as soon as the name is ours.
        bus.registerObject(QString::fromLatin1(application_path), this,
                           QDBusConnection::ExportScriptableSlots);
        const auto reply = bus.interface()->registerService(QString::fromLatin1(application_id),
                                                            QDBusConnectionInterface::DontQueueService,
                                                            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered)
            return handOver();
        if (!reply.isValid())
            say(QStringLiteral("the session bus refused the name %1: %2")
                    .arg(QString::fromLatin1(application_id), reply.error().message()));
    }
    if (!lock()) return 1;
    return std::nullopt;
}

int SingleProgram::handOver() {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(application_id),
                                                       QString::fromLatin1(application_path),
                                                       application_interface, QStringLiteral("Activate"));
    // What the desktop gave this start for focus, passed on as the interface defines.
    QVariantMap platform_data;
    if (const QByteArray id = qgetenv("DESKTOP_STARTUP_ID"); !id.isEmpty())
        platform_data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(id));
    if (const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        platform_data.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
    call << platform_data;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, hand_over_timeout_ms);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        say(QStringLiteral("already running, but it did not answer: %1").arg(answer.errorMessage()));
        return 1;
    }
    say(QStringLiteral("already running: showed its main window"));
    return 0;
}

bool SingleProgram::lock() {
    const auto path = program_lock_path();
    // Without a private folder there is nothing a start cleans either.
    if (!path) return true;
    const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        say(QStringLiteral("%1: %2").arg(QString::fromStdString(*path),
                                         QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    int status;
    while ((status = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (status != 0) {
        char pid[32] = {};
        [[maybe_unused]] const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        say(QStringLiteral("already running for this user (process %1) where this start cannot reach it; "
                           "nothing was started")
                .arg(QString::fromLatin1(pid).trimmed()));
        ::close(fd);
        return false;
    }
    // Who holds it, for the message of a start that finds it taken.
    const std::string mine = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, mine.data(), mine.size(), 0) < 0) {}
    lock_ = fd;
    return true;
}

void SingleProgram::Activate(const QVariantMap &) {
    if (activated) activated();
}

void SingleProgram::Open(const QStringList &, const QVariantMap &) {
    // The program opens no files; a desktop that asks shows the window all the same.
    if (activated) activated();
}

void SingleProgram::ActivateAction(const QString &action_name, const QVariantList &, const QVariantMap &) {
    if (action_name == QLatin1String(quit_action)) {
        // After this call's answer has gone out: the caller learns it was heard.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (quit) quit();
            },
            Qt::QueuedConnection);
        return;
    }
    // An action this program does not know shows the window, like Activate.
    if (activated) activated();
}

int quit_running_program() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say(QStringLiteral("no session bus, so no running program can be reached: %1")
                .arg(bus.lastError().message()));
        return 1;
    }
    const QString id = QString::fromLatin1(application_id);
    const QString no_owner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
    // The program is asked, and waited for, by its own connection's name: one that takes
    // the application's name only after this looked is neither asked nor mistaken for it.
    // Made before the first call: without it Qt warns at exit of a type it never registered.
    QDBusServiceWatcher watcher(id, bus, QDBusServiceWatcher::WatchForUnregistration);
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << id;
    const QDBusMessage owner = bus.call(ask, QDBus::Block, hand_over_timeout_ms);
    if (owner.type() == QDBusMessage::ErrorMessage && owner.errorName() == no_owner) {
        say(QStringLiteral("not running"));
        return 0;
    }
    const QString program = owner.arguments().value(0).toString();
    if (owner.type() != QDBusMessage::ReplyMessage || program.isEmpty()) {
        say(QStringLiteral("the session bus did not say which program runs: %1").arg(owner.errorMessage()));
        return 1;
    }
    // Its process, to wait for past its connection: the connection goes as the program closes
    // it, a moment before the process has ended.
    const QDBusReply<uint> pid = bus.interface()->servicePid(program);
    // Watched before asking, so that its going is not missed.
    watcher.setWatchedServices({program});
    QEventLoop ended;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &ended, &QEventLoop::quit);
    QDBusMessage call =
        QDBusMessage::createMethodCall(program, QString::fromLatin1(application_path), application_interface,
                                       QStringLiteral("ActivateAction"));
    call << QString::fromLatin1(quit_action) << QVariantList() << QVariantMap();
    const QDBusMessage answer = bus.call(call, QDBus::Block, quit_timeout_ms);
    // A program that ends right after the call may close its connection before its answer
    // leaves: what counts is that the connection goes.
    const auto ended_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(quit_timeout_ms);
    if (bus.interface()->isServiceRegistered(program)) {
        QTimer::singleShot(quit_timeout_ms, &ended, &QEventLoop::quit);
        if (bus.interface()->isServiceRegistered(program)) ended.exec();
    }
    if (bus.interface()->isServiceRegistered(program) ||
        (pid.isValid() && !process_ended(pid.value(), ended_by))) {
        say(answer.type() == QDBusMessage::ErrorMessage
                ? QStringLiteral("the running program did not answer: %1").arg(answer.errorMessage())
                : QStringLiteral("the running program was asked to quit but has not ended"));
        return 1;
    }
    say(QStringLiteral("the running program has quit"));
    return 0;
}

}  // namespace app
