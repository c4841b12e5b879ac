// The desktop's D-Bus services that the platform wrappers talk to, named in one place.
#pragma once

#include <QString>

namespace platform::dbus {

// A service's well-known name, the object the wrappers call and that object's interface.
struct Object {
    QString service;
    QString path;
    QString interface;
};

inline const Object screen_saver{QStringLiteral("org.freedesktop.ScreenSaver"),
                                 QStringLiteral("/org/freedesktop/ScreenSaver"),
                                 QStringLiteral("org.freedesktop.ScreenSaver")};
inline const Object notifications{QStringLiteral("org.freedesktop.Notifications"),
                                  QStringLiteral("/org/freedesktop/Notifications"),
                                  QStringLiteral("org.freedesktop.Notifications")};
// logind's manager; each session is an object of its own (its path from GetSession, or
// ".../session/auto" for the caller's) with the session interface.
inline const Object logind_manager{QStringLiteral("org.freedesktop.login1"),
                                   QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager")};
inline const QString logind_session = QStringLiteral("org.freedesktop.login1.Session");
inline const QString logind_own_session = QStringLiteral("/org/freedesktop/login1/session/auto");
inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace platform::dbus
