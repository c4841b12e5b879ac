// Tells the user of a newer release that an automatic check found: one desktop
// notification per version, whose action opens the release's download page. A version
// already announced, or already seen in the settings window after a check the user asked
// for, is not announced again, also after a restart.
#pragma once

#include <QObject>
#include <QString>

#include "platform/notifications/notifications.h"
#include "platform/preferences/preferences.h"
#include "system/updater.h"

namespace system_services {

class UpdateNotifications : public QObject {
    Q_OBJECT
public:
    // The version last announced or shown.
    static constexpr const char *announced_key = "mavrole.updates.announced";

    UpdateNotifications(Updater &updater, platform::Notifications &notifications,
                        platform::Preferences &defaults, QObject *parent = nullptr);

    static QString title(const QString &version);
    static QString body(const QString &this_version);

private:
    void found(bool automatic);

    Updater &updater_;
    platform::Notifications &notifications_;
    platform::Preferences &defaults_;
};

}  // namespace system_services
