// The screen savers' Lock calls on the session bus, heard as they are made, whoever makes
// them (a script, a shortcut daemon, a desktop's power manager as the lid closes): a D-Bus
// monitor connection of its own (BecomeMonitor) that receives copies of those calls and
// never sends anything. The last call heard can be made again, on another connection, with
// no reply awaited. libdbus directly: a monitor must not answer what it sees, which Qt's
// connections do. Runs on the main thread; without the bus, or where the bus refuses to be
// monitored, nothing is heard (said once in the log).
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <string>

struct DBusConnection;
struct DBusMessage;

namespace platform {

class LockCalls {
public:
    // The screen savers asked whether they are active: the session's, GNOME Shell's,
    // Cinnamon's and MATE's (each also the service's name, at the object its name spells).
    static const char *const interfaces[4];
    // The Lock calls heard: a Lock of these interfaces, to whichever service and object, and
    // a Lock that names no interface (as qdbus sends it) to these services, at any of their
    // objects (/ScreenSaver, /org/freedesktop/ScreenSaver, ...). The services are those
    // interfaces' own and Plasma's session manager, which serves its screen saver too.
    static const char *const lock_interfaces[6];
    static const char *const lock_services[7];
    // Whether a method call of that interface (none: null), member and destination is one
    // of those Lock calls.
    static bool is_lock(const char *interface, const char *member, const char *destination);

    // `address`: the session bus's (empty: $DBUS_SESSION_BUS_ADDRESS).
    explicit LockCalls(std::string address = {});
    ~LockCalls();
    LockCalls(const LockCalls &) = delete;
    LockCalls &operator=(const LockCalls &) = delete;

    // Starts hearing; each call heard goes to `heard`. False when the bus cannot be
    // monitored.
    bool start(std::function<void()> heard);
    void stop();
    // Makes the last call heard again; false when none was heard or it could not be sent.
    bool repeat_last();

private:
    void read();
    DBusConnection *open(bool monitor);

    std::string address_;
    DBusConnection *monitor_ = nullptr;
    DBusConnection *sender_ = nullptr;
    DBusMessage *last_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> heard_;
    bool told_ = false;
};

}  // namespace platform
