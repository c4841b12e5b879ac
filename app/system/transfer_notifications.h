// Tells the user that files from a peer arrived, through the desktop's notification
// service (org.freedesktop.Notifications on the session bus). No bus or no service
// means no notification, never an error. Clicking one shows the files that are still
// there, or opens the download folder.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

namespace system_services {

class TransferNotifications : public QObject {
    Q_OBJECT
public:
    explicit TransferNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                   QObject *parent = nullptr);

    // Listens for clicks and asks the service what it can do; once is enough.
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

private slots:
    void action_invoked(uint id, const QString &action);
    void closed(uint id, uint reason);

private:
    void reveal_in_file_manager(const QStringList &paths);

    QDBusConnection bus_;
    bool started_ = false;
    bool markup_ = false;  // the service reads markup in bodies: names are escaped
    QHash<uint, QStringList> posted_;
};

}  // namespace system_services
