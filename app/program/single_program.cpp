#include "program/single_program.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "clips/files_group.h"

namespace app {
namespace {

// A start that hands over does not wait long for a program that does not answer.
constexpr int hand_over_timeout_ms = 10000;

void say(const QString &text) { std::fprintf(stderr, "mavrole: %s\n", text.toLocal8Bit().constData()); }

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
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(application_id), QString::fromLatin1(application_path),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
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

void SingleProgram::ActivateAction(const QString &, const QVariantList &, const QVariantMap &) {
    // The desktop entry declares no actions.
    if (activated) activated();
}

}  // namespace app
