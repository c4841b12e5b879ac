// Notifications of received files, of newer releases, of preferences that cannot be
// saved and of a connection port another program holds, made once per process and
// connected to the model's and the updater's signals here, so the model never includes
// them. A service reads the settings it needs from the model's settingsChanged signal.
#pragma once

#include <memory>

#include "model/app_model.h"
#include "platform/preferences/preferences.h"
#include "system/transfer_notifications.h"
#include "system/update_notifications.h"
#include "system/updater.h"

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
    // Announces the releases the updater's automatic checks find; nothing without a
    // notification facility.
    void announceUpdates(system_services::Updater &updater, platform::Preferences &defaults);

private:
    platform::Notifications *notifications_ = nullptr;
    std::unique_ptr<system_services::TransferNotifications> transfer_notifications_;
    std::unique_ptr<system_services::UpdateNotifications> update_notifications_;
};

}  // namespace app
