#include "system/transfer_notifications.h"

#include "bridge/core_bridge.h"
#include "peertext/peer_text_qt.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace system_services {

namespace {
QString file_name(const QString &path) {
    return peertext::elided(peertext::safe_text(QUrl::fromLocalFile(path).fileName()),
                            peertext::shown_text_limit);
}
}  // namespace

TransferNotifications::TransferNotifications(platform::Notifications &notifications, QObject *parent)
    : QObject(parent),
      notifications_(notifications) {
    reveal = [this](const QStringList &existing) { reveal_in_file_manager(existing); };
    open_downloads = [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(bridge::CoreBridge::download_directory()));
    };
    notifications_.clicked = [this](const QStringList &paths) { clicked(paths); };
}

TransferNotifications::~TransferNotifications() { notifications_.clicked = nullptr; }

void TransferNotifications::start() { notifications_.start(); }

QString TransferNotifications::title(const QString &peer) {
    return tr("Received files from %1")
        .arg(peertext::elided(peertext::safe_text(peer), peertext::shown_name_limit));
}

QString TransferNotifications::body(const QStringList &paths) {
    if (paths.isEmpty()) return {};
    const QString first = file_name(paths.first());
    if (paths.size() == 1) return first;
    // One arg() call: a name holding "%1" must not take the count.
    return tr("%1 and others, %2 items in all, saved to “Downloads/Mavrole”")
        .arg(first, QString::number(paths.size()));
}

void TransferNotifications::files_received(const QString &peer, const QStringList &paths) {
    if (paths.isEmpty()) return;
    platform::Notification n;
    n.title = title(peer);
    n.body = body(paths);
    n.action = tr("Show Files");
    n.category = QStringLiteral("transfer.complete");
    n.paths = paths;
    notifications_.post(n);
}

void TransferNotifications::clicked(const QStringList &paths) {
    QStringList existing;
    for (const QString &p : paths)
        if (QFileInfo::exists(p)) existing << p;
    if (existing.isEmpty())
        open_downloads();
    else
        reveal(existing);
}

// The file manager's own interface selects the files; without one, their folder opens.
void TransferNotifications::reveal_in_file_manager(const QStringList &paths) {
    QStringList uris;
    for (const QString &p : paths) uris << QUrl::fromLocalFile(p).toString();
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    const QString folder = QFileInfo(paths.first()).absolutePath();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher *w) {
        if (w->isError()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        w->deleteLater();
    });
}

}  // namespace system_services
