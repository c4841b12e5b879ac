// Tells the user that files from a peer arrived, through the desktop's notifications.
// Clicking one shows the files that are still there, or opens the download folder.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

#include "platform/notifications/notifications.h"

namespace system_services {

class TransferNotifications : public QObject {
    Q_OBJECT
public:
    explicit TransferNotifications(platform::Notifications &notifications, QObject *parent = nullptr);
    ~TransferNotifications() override;

    // Gets the notifications ready (asked for while clipboard sharing is on).
    void start();
    // One completed download; an empty list posts nothing.
    void files_received(const QString &peer, const QStringList &paths);

    // The texts of one notification; the peer's name and the file names shown in them
    // pass the peer-text rule (peertext/peer_text.h).
    static QString title(const QString &peer);
    static QString body(const QStringList &paths);

    // How a click is carried out; replaceable for tests.
    std::function<void(const QStringList &existing)> reveal;
    std::function<void()> open_downloads;

private:
    void clicked(const QStringList &paths);
    void reveal_in_file_manager(const QStringList &paths);

    platform::Notifications &notifications_;
};

}  // namespace system_services
