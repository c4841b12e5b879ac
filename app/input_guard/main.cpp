// mavrole-input-guard DISPLAY WINDOW RUN PID: started by the program as it opens its X
// connection, with a window of that connection and the token of its run
// (platform/x11/held_record.h). The X server releases nothing a client pressed through
// XTest when the client goes, so a key or button the program held for a peer would stay
// down after a crash or a SIGKILL. This waits, without polling, until the program's window
// is destroyed (its connection closed, after every request it sent) or, should its
// connection outlive it, a second after its process ended; then it releases what the
// record of that run lists and exits. Signals that end a session's programs do not end it
// first: it ends by itself as soon as its work is done, or with the X server.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/x11/held_record.h"

namespace {

// After the program's process ended, how long its connection may take to close.
constexpr int connection_grace_ms = 1000;

int ignore_error(Display *, XErrorEvent *) { return 0; }

// The server went away: whatever was held went with it.
int server_gone(Display *) { _exit(0); }

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

bool destroyed(Display *dpy, Window window) {
    bool gone = false;
    while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        gone = gone || (e.type == DestroyNotify && e.xdestroywindow.window == window);
    }
    return gone;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: mavrole-input-guard DISPLAY WINDOW RUN PID\n");
        return 2;
    }
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const std::uint64_t run = std::strtoull(argv[3], nullptr, 10);
    const auto pid = static_cast<pid_t>(std::strtol(argv[4], nullptr, 10));
    Display *dpy = XOpenDisplay(argv[1]);
    if (!dpy || !window || !run || pid <= 0) return 1;
    XSetErrorHandler(ignore_error);
    XSetIOErrorHandler(server_gone);
    // Without pidfd (Linux before 5.3) the window alone tells.
    int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    XSelectInput(dpy, window, StructureNotifyMask);
    // Selected first: a window that exists now reports its destruction. One without the
    // run's token is another client's, which got the id of the program's window gone already.
    bool gone = !platform::x11::run_alive(dpy, window, run);
    long long deadline = -1;
    while (!gone && !destroyed(dpy, window)) {
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {process, POLLIN, 0}};
        const int wait = deadline < 0 ? -1 : static_cast<int>(std::max(0ll, deadline - now_ms()));
        poll(fds, process >= 0 ? 2 : 1, wait);
        if (process >= 0 && fds[1].revents) {
            close(process);
            process = -1;
            deadline = now_ms() + connection_grace_ms;
        }
        gone = deadline >= 0 && now_ms() >= deadline;
    }
    const int released = platform::x11::release_held(dpy, run);
    if (released > 0)
        std::fprintf(stderr, "mavrole-input-guard: keys and buttons the program held down, released: %d\n",
                     released);
    XCloseDisplay(dpy);
    return 0;
}
