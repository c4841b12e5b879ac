// The Linux backends of the facilities the model uses, made once per process.
#pragma once

#include <memory>

#include "input/input_sharing.h"
#include "model/app_model.h"
#include "platform/displays/qt_displays.h"
#include "platform/autostart/xdg_autostart.h"
#include "platform/network_path/netlink_network_path.h"
#include "platform/notifications/dbus_notifications.h"
#include "platform/screen_saver/dbus_screen_lock.h"
#include "platform/session/desktop_session.h"
#include "platform/sleep_wake/logind_sleep_wake.h"
#include "platform/preferences/settings_file.h"

namespace app {

struct LinuxPlatform {
    LinuxPlatform();
    model::Platform facilities();

    platform::SettingsFile defaults;
    platform::XdgAutostart autostart;
    platform::NetlinkNetworkPath network_path;
    platform::LogindSleepWake sleep_wake;
    platform::QtDisplays displays;
    platform::DBusNotifications notifications;
    platform::DesktopSession session;
    platform::DBusScreenLock screen_lock;
    // On $DISPLAY; without one, stand-ins that refuse everything.
    input::InputSharing input;
};

// Keeps the allocator to a few arenas (call first thing in main).
void limit_allocator_arenas();

// Stops the application through QCoreApplication::quit when SIGINT or SIGTERM arrives.
void quit_on_signals();

}  // namespace app
