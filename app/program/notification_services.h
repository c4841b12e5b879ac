// Notifications of received files, made once per process and connected to the
// model's signals here, so the model never includes them. A service reads the settings it
// needs from the model's settingsChanged signal.
#pragma once

#include <memory>

#include "model/app_model.h"
#include "system/transfer_notifications.h"

namespace app {

class NotificationServices {
public:
    // Over the model and the desktop's notifications; without them no service is made.
    NotificationServices(model::AppModel &model, platform::Notifications *notifications);
    ~NotificationServices();
    NotificationServices(const NotificationServices &) = delete;
    NotificationServices &operator=(const NotificationServices &) = delete;

    // Notifications of received files; none without a notification facility.
    system_services::TransferNotifications *transferNotifications() { return transfer_notifications_.get(); }

private:
    std::unique_ptr<system_services::TransferNotifications> transfer_notifications_;
};

}  // namespace app
