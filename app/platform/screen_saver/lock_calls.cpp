#include "lock_calls.h"

#include <QLoggingCategory>

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(screen_saver_log)

namespace {

// How long the bus may take to answer while the connections are set up.
constexpr int setup_timeout_ms = 500;

struct Error {
    DBusError e;
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    const char *text() const { return dbus_error_is_set(&e) ? e.message : "no answer"; }
};

// Sends `call` to the bus and answers whether it replied without an error.
bool ask_bus(DBusConnection *c, DBusMessage *call, Error &error) {
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(c, call, setup_timeout_ms, &error.e);
    dbus_message_unref(call);
    if (!reply) return false;
    dbus_message_unref(reply);
    return true;
}

DBusMessage *bus_call(const char *method) {
    return dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method);
}

}  // namespace

const char *const LockCalls::interfaces[4] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                              "org.cinnamon.ScreenSaver", "org.mate.ScreenSaver"};

const char *const LockCalls::lock_interfaces[6] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                                   "org.cinnamon.ScreenSaver",    "org.mate.ScreenSaver",
                                                   "org.xfce.ScreenSaver",        "org.kde.screensaver"};
const char *const LockCalls::lock_services[7] = {"org.freedesktop.ScreenSaver",
                                                 "org.gnome.ScreenSaver",
                                                 "org.cinnamon.ScreenSaver",
                                                 "org.mate.ScreenSaver",
                                                 "org.xfce.ScreenSaver",
                                                 "org.kde.screensaver",
                                                 "org.kde.ksmserver"};

bool LockCalls::is_lock(const char *interface, const char *member, const char *destination) {
    if (!member || std::strcmp(member, "Lock") != 0) return false;
    const auto named = [](const char *name, const auto &list) {
        return name && std::any_of(std::begin(list), std::end(list),
                                   [name](const char *known) { return std::strcmp(name, known) == 0; });
    };
    return interface ? named(interface, lock_interfaces) : named(destination, lock_services);
}

LockCalls::LockCalls(std::string address) : address_(std::move(address)) {
    if (address_.empty())
        if (const char *env = std::getenv("DBUS_SESSION_BUS_ADDRESS")) address_ = env;
}

LockCalls::~LockCalls() {
    stop();
    if (sender_) {
        dbus_connection_close(sender_);
        dbus_connection_unref(sender_);
    }
    if (last_) dbus_message_unref(last_);
}

// A private connection that has said Hello (every bus wants that first); a monitor then
// turns into one, watching the Lock calls of the screen savers.
DBusConnection *LockCalls::open(bool monitor) {
    Error error;
    DBusConnection *c = address_.empty() ? nullptr : dbus_connection_open_private(address_.c_str(), &error.e);
    if (!c) {
        if (!std::exchange(told_, true))
            qCInfo(screen_saver_log,
                   "no session bus (%s): screen locks asked of the screen savers are not heard",
                   error.text());
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(c, false);
    bool ok = ask_bus(c, bus_call("Hello"), error);
    if (ok && monitor) {
        DBusMessage *become = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                           DBUS_INTERFACE_MONITORING, "BecomeMonitor");
        // A rule names no missing interface: calls without one are matched by their
        // destination (the bus compares it with every name the receiver owns).
        std::vector<std::string> rules;
        for (const char *interface : lock_interfaces)
            rules.push_back(std::string("type='method_call',interface='") + interface + "',member='Lock'");
        for (const char *service : lock_services)
            rules.push_back(std::string("type='method_call',destination='") + service + "',member='Lock'");
        std::vector<const char *> rule_texts;
        for (const std::string &rule : rules) rule_texts.push_back(rule.c_str());
        const char **texts = rule_texts.data();
        dbus_uint32_t flags = 0;
        dbus_message_append_args(become, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &texts,
                                 static_cast<int>(rule_texts.size()), DBUS_TYPE_UINT32, &flags,
                                 DBUS_TYPE_INVALID);
        ok = ask_bus(c, become, error);
    }
    if (!ok) {
        if (!std::exchange(told_, true))
            qCInfo(screen_saver_log,
                   "the session bus cannot be monitored (%s): screen locks asked of the screen "
                   "savers are not heard",
                   error.text());
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return nullptr;
    }
    return c;
}

bool LockCalls::start(std::function<void()> heard) {
    heard_ = std::move(heard);
    if (monitor_) return true;
    monitor_ = open(true);
    if (!monitor_) return false;
    int fd = -1;
    dbus_connection_get_unix_fd(monitor_, &fd);
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
    read();  // what came along with the answers
    return true;
}

void LockCalls::stop() {
    heard_ = nullptr;
    notifier_.reset();
    if (!monitor_) return;
    dbus_connection_close(monitor_);
    dbus_connection_unref(monitor_);
    monitor_ = nullptr;
}

// Whatever the socket holds; a monitor never dispatches (which would answer the calls it sees).
void LockCalls::read() {
    if (!monitor_) return;
    dbus_connection_read_write(monitor_, 0);
    while (DBusMessage *m = dbus_connection_pop_message(monitor_)) {
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
            is_lock(dbus_message_get_interface(m), dbus_message_get_member(m),
                    dbus_message_get_destination(m))) {
            if (last_) dbus_message_unref(last_);
            last_ = m;
            if (heard_) heard_();
            if (!monitor_) return;
            continue;
        }
        dbus_message_unref(m);
    }
    if (!dbus_connection_get_is_connected(monitor_)) {
        qCInfo(screen_saver_log,
               "the session bus went away: screen locks asked of the screen savers are not heard");
        stop();
    }
}

bool LockCalls::repeat_last() {
    if (!last_) return false;
    if (sender_ && !dbus_connection_get_is_connected(sender_)) {
        dbus_connection_close(sender_);
        dbus_connection_unref(sender_);
        sender_ = nullptr;
    }
    if (!sender_) sender_ = open(false);
    if (!sender_) return false;
    DBusMessage *again = dbus_message_copy(last_);
    if (!again) return false;
    dbus_message_set_no_reply(again, true);
    const bool sent = dbus_connection_send(sender_, again, nullptr);
    dbus_message_unref(again);
    dbus_connection_flush(sender_);
    return sent;
}

}  // namespace platform
