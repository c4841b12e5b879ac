#include "system/transfer_notifications.h"

#include "bridge/core_bridge.h"
#include "peertext/peer_text_qt.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>
#include <QVariantMap>

Q_LOGGING_CATEGORY(notifications_log, "mavrole.notifications", QtInfoMsg)

namespace system_services {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString default_action = QStringLiteral("default");

QString file_name(const QString &path) { return peertext::safe_text(QUrl::fromLocalFile(path).fileName()); }
}  // namespace

TransferNotifications::TransferNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent),
      bus_(std::move(bus)) {
    reveal = [this](const QStringList &existing) { reveal_in_file_manager(existing); };
    open_downloads = [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(bridge::CoreBridge::download_directory()));
    };
}

void TransferNotifications::start() {
    if (started_ || !bus_.isConnected()) return;
    started_ = true;
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(action_invoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(closed(uint, uint)));
    auto call = bus_.asyncCall(
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")));
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError())
            qCInfo(notifications_log, "no notification service: %s", qPrintable(reply.error().message()));
        else
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
        w->deleteLater();
    });
}

QString TransferNotifications::title(const QString &peer) {
    return tr("已收到来自 %1 的文件").arg(peertext::safe_text(peer));
}

QString TransferNotifications::body(const QStringList &paths) {
    if (paths.isEmpty()) return {};
    const QString first = file_name(paths.first());
    if (paths.size() == 1) return first;
    // One arg() call: a name holding "%1" must not take the count.
    return tr("%1 等 %2 项，已保存到“下载/Mavrole”").arg(first, QString::number(paths.size()));
}

void TransferNotifications::files_received(const QString &peer, const QStringList &paths) {
    if (paths.isEmpty() || !bus_.isConnected()) return;
    QString text = body(paths);
    if (markup_) text = text.toHtmlEscaped();
    QVariantMap hints;
    hints.insert(QStringLiteral("paths"), paths);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("mavrole"));
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    auto message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    message << QStringLiteral("Mavrole") << uint(0) << QStringLiteral("mavrole") << title(peer) << text
            << QStringList{default_action, tr("显示文件")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, paths](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) posted_.insert(reply.value(), paths);
        w->deleteLater();
    });
}

void TransferNotifications::action_invoked(uint id, const QString &action) {
    auto it = posted_.find(id);
    if (it == posted_.end() || action != default_action) return;
    QStringList existing;
    for (const QString &p : *it)
        if (QFileInfo::exists(p)) existing << p;
    if (existing.isEmpty())
        open_downloads();
    else
        reveal(existing);
}

void TransferNotifications::closed(uint id, uint) { posted_.remove(id); }

// The file manager's own interface selects the files; without one, their folder opens.
void TransferNotifications::reveal_in_file_manager(const QStringList &paths) {
    QStringList uris;
    for (const QString &p : paths) uris << QUrl::fromLocalFile(p).toString();
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    const QString folder = QFileInfo(paths.first()).absolutePath();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher *w) {
        if (w->isError()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        w->deleteLater();
    });
}

}  // namespace system_services
