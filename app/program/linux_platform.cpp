#include "linux_platform.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSysInfo>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace app {

LinuxPlatform::LinuxPlatform()
    : defaults(platform::SettingsFile::default_path()),
      autostart(platform::XdgAutostart::default_entry_path(), QCoreApplication::applicationFilePath()) {
    // The displays told to peers and arranged are in the pixels input moves in.
    displays.use_pixels([this] { return input.screen_pixels(); });
}

model::Platform LinuxPlatform::facilities() {
    model::Platform out{
        defaults,
        autostart,
        network_path,
        sleep_wake,
        displays,
        // Input can be watched and posted while the X display answers.
        [this] { return input.available(); },
        QSysInfo::machineHostName(),
        &bridge::real_core_api(),
        &input,
    };
    out.input_missing_extension = [this] { return input.missing_extension(); };
    out.udp_port_holder = platform::udp_port_holder;
    out.notifications = &notifications;
    out.session = &session;
    out.screen_lock = &screen_lock;
    return out;
}

void limit_allocator_arenas() {
#ifdef __GLIBC__
    // glibc gives each thread that allocates while another does an arena of its own (up to
    // eight per processor), and each keeps what a clipboard of megabytes left in it. A
    // few arenas are plenty for a program whose threads mostly wait; the core hands back
    // what they hold once large work ends.
    mallopt(M_ARENA_MAX, 4);
#endif
}

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the main loop reads the byte.
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

void quit_on_signals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0) return;
    auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(signal_pipe[0], buffer, sizeof buffer) > 0) {}
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace app
