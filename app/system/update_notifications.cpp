#include "system/update_notifications.h"

#include <QPointer>

namespace system_services {

UpdateNotifications::UpdateNotifications(Updater &updater, platform::Notifications &notifications,
                                         platform::Preferences &defaults, QObject *parent)
    : QObject(parent),
      updater_(updater),
      notifications_(notifications),
      defaults_(defaults) {
    connect(&updater, &Updater::newerVersionFound, this, &UpdateNotifications::found);
}

QString UpdateNotifications::title(const QString &version) {
    return tr("Mavrole %1 is available").arg(version);
}

QString UpdateNotifications::body(const QString &this_version) {
    return tr("This computer has version %1.").arg(this_version);
}

void UpdateNotifications::found(bool automatic) {
    const std::optional<Release> &newer = updater_.newerVersion();
    if (!newer) return;
    const QString key = QString::fromLatin1(announced_key);
    if (defaults_.text(key).value_or(QString()) == newer->version) return;
    defaults_.set_value(key, newer->version);
    // A check the user asked for shows its result in the settings window.
    if (!automatic) return;
    platform::Notification n;
    n.title = title(newer->version);
    n.body = body(updater_.thisVersion());
    n.action = tr("Open Download Page");
    // The service keeps the notification past this program's parts; a click then does nothing.
    n.activated = [updater = QPointer<Updater>(&updater_), release = *newer] {
        if (updater) updater->open(release);
    };
    notifications_.start();
    notifications_.post(n);
}

}  // namespace system_services
