#include "program/notification_services.h"

namespace app {

NotificationServices::NotificationServices(model::AppModel &model, platform::Notifications *notifications) {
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
    }
}

NotificationServices::~NotificationServices() = default;

}  // namespace app
