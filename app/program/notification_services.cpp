#include "program/notification_services.h"

#include "model/reason_messages.h"

#include <QLocale>

#include <algorithm>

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
        // A start that cannot get the connection port is told also where no window is open:
        // one notification while another program holds the port, naming whoever holds it
        // now (replaced in place when that changes), taken back once the port is free.
        const auto port_taken = [&model, notifications] {
            const QString tag = QStringLiteral("port-taken");
            if (!model.portHolder()) {
                notifications->withdraw(tag);
                return;
            }
            notifications->start();
            platform::Notification n;
            n.title = model::AppModel::tr("Mavrole cannot connect to other devices");
            n.body = model::reason_message(bridge::CoreReason::controlPortUnavailable,
                                           model::ReasonContext::general)
                         .value_or(QString()) +
                     QLatin1Char(' ') + model::port_holder_advice(*model.portHolder());
            n.category = QStringLiteral("network.error");
            n.tag = tag;
            notifications->post(n);
        };
        QObject::connect(&model, &model::AppModel::portHolderChanged, service, port_taken);
        // A copy too large to share is told where it was made, once per copy: the same
        // tag replaces a notice still shown rather than stacking them. Only while a device
        // is connected, which would otherwise have had it.
        QObject::connect(
            &model, &model::AppModel::clipboardTooLarge, service,
            [&model, notifications](qint64 size, qint64 limit) {
                const auto &sessions = model.sessions();
                if (std::none_of(sessions.begin(), sessions.end(),
                                 [](const auto &s) { return s.second.connected.has_value(); }))
                    return;
                notifications->start();
                platform::Notification n;
                n.title = model::AppModel::tr("Clipboard too large to share");
                const QLocale locale;
                n.body =
                    model::AppModel::tr("What you copied is %1 (%2 bytes); at most %3 bytes can be shared. "
                                        "The other devices keep their clipboard.")
                        .arg(locale.formattedDataSize(size, 2, QLocale::DataSizeTraditionalFormat),
                             locale.toString(size), locale.toString(limit));
                n.category = QStringLiteral("transfer.error");
                n.tag = QStringLiteral("clipboard-too-large");
                notifications->post(n);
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
