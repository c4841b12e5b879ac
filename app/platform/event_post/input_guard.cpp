#include "platform/event_post/input_guard.h"

#include <QProcess>

#include <unistd.h>

#include <utility>

#include "clips/executables.h"
#include "platform/x11/log.h"

namespace platform {
namespace {

constexpr const char *guard_name = "mavrole-input-guard";

}  // namespace

bool start_input_guard(const char *display, unsigned long window, std::uint64_t run) {
    const std::string program = clips::libexec_executable(guard_name);
    QProcess guard;
    guard.setProgram(QString::fromStdString(program));
    guard.setArguments({QString::fromLocal8Bit(display), QString::number(window), QString::number(run),
                        QString::number(::getpid())});
    guard.setStandardInputFile(QProcess::nullDevice());
    guard.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (program.empty() || !guard.startDetached(&pid)) {
        static bool told = false;  // once: every connection would say the same
        if (!std::exchange(told, true))
            qCWarning(x11::x11_log,
                      "cannot start %s: keys held for a peer stay down should this program be killed",
                      guard_name);
        return false;
    }
    qCDebug(x11::x11_log, "input guard %lld started", static_cast<long long>(pid));
    return true;
}

}  // namespace platform
