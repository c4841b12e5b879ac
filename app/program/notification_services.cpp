#include "program/notification_services.h"

namespace app {

NotificationServices::NotificationServices(model::AppModel &model, platform::Notifications *notifications)
    : notifications_(notifications) {
    if (notifications) {
        transfer_notifications_ = std::make_unique<system_services::TransferNotifications>(*notifications);
        auto *service = transfer_notifications_.get();
        // Notifications are asked for once clipboard sharing is on, at start or later.
        const auto follow = [&model, service] {
            if (model.settings().clipboard) service->start();
        };
        follow();
        QObject::connect(&model, &model::AppModel::settingsChanged, service, follow);
        QObject::connect(&model, &model::AppModel::filesReceived, service,
                         &system_services::TransferNotifications::files_received);
        // A user who only ever sees the tray icon learns of preferences that are not saved.
        const auto notification = [](const model::AppNotice &notice) {
            platform::Notification n;
            n.title = notice.title;
            n.body = notice.detail;
            n.category = QStringLiteral("preferences");
            return n;
        };
        QObject::connect(&model, &model::AppModel::preferencesUnsaved, service,
                         [notifications, notification](const model::AppNotice &notice) {
                             notifications->post(notification(notice));
                         });
        QObject::connect(&model, &model::AppModel::preferencesLost, service,
                         [notifications, notification](const model::AppNotice &notice) {
                             notifications->post_before_exit(notification(notice));
                         });
    }
}

void NotificationServices::announceUpdates(system_services::Updater &updater,
                                           platform::Preferences &defaults) {
    if (notifications_ && !update_notifications_)
        update_notifications_ =
            std::make_unique<system_services::UpdateNotifications>(updater, *notifications_, defaults);
}

NotificationServices::~NotificationServices() = default;

}  // namespace app
