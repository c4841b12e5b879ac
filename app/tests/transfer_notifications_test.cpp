// Runs on a private session bus (dbus-run-session), with a stand-in notification
// service registered on a second connection of this process: the notifications of
// received files through the desktop's notification service.
#include "platform/notifications/dbus_notifications.h"
#include "system/transfer_notifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "mavrole_test/skip_or_fail.h"

#include <fstream>

namespace {

using system_services::TransferNotifications;

class StandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        QString app, summary, body;
        QStringList actions, paths;
    };
    QList<Posted> posted;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions"),
                             QStringLiteral("body-markup")};

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int) {
        QVariant v = hints.value(QStringLiteral("paths"));
        QStringList paths = v.canConvert<QDBusArgument>() ? qdbus_cast<QStringList>(v) : v.toStringList();
        posted.append({app, summary, body, actions, paths});
        return uint(posted.size());
    }
};

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            SKIP_OR_FAIL() << "no session bus: run under dbus-run-session (package dbus)";
    }
    void register_standin() {
        standin_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("standin")));
        ASSERT_TRUE(standin_bus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &standin,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(standin_bus->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override {
        if (standin_bus) {
            standin_bus->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            standin_bus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            standin_bus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
        }
    }
    void click(uint id) {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        standin_bus->send(signal);
    }

    StandIn standin;
    std::unique_ptr<QDBusConnection> standin_bus;
};

TEST(NotificationTexts, OneNameOrTheFirstAndACount) {
    EXPECT_EQ(TransferNotifications::body({QStringLiteral("/d/Mavrole/report 1.pdf")}),
              QStringLiteral("report 1.pdf"));
    EXPECT_EQ(TransferNotifications::body(
                  {QStringLiteral("/d/a.txt"), QStringLiteral("/d/b"), QStringLiteral("/d/c")}),
              QStringLiteral("a.txt and others, 3 items in all, saved to “Downloads/Mavrole”"));
    EXPECT_EQ(TransferNotifications::title(QStringLiteral("Studio")),
              QStringLiteral("Received files from Studio"));
}

TEST(NotificationTexts, LongNamesAreCut) {
    const QString peer = QStringLiteral("ab ").repeated(20000);
    EXPECT_EQ(TransferNotifications::title(peer),
              QStringLiteral("Received files from %1…").arg(peer.left(63)));
    const QString file = QStringLiteral("x").repeated(300);
    EXPECT_EQ(TransferNotifications::body({QStringLiteral("/d/") + file}),
              file.left(255) + QStringLiteral("…"));
}

TEST(NotificationTexts, PeerChosenNamesAreShownWithoutControlsOrDirectionSteering) {
    // ESC, BEL, U+202E (right-to-left override) and U+2066 (left-to-right isolate).
    const QString peer = QString::fromUtf8("Stu\x1b[2Jdio\x07\u202E\u2066");
    EXPECT_EQ(TransferNotifications::title(peer),
              QString::fromUtf8("Received files from Stu\uFFFD[2Jdio\uFFFD"));
    EXPECT_EQ(TransferNotifications::title(QString::fromUtf8("\u202E")),
              QString::fromUtf8("Received files from \uFFFD"));  // never an empty name
    const QString spoofed = QString::fromUtf8("/d/invoice\u202Efdp.exe\x07\u2066");
    EXPECT_EQ(TransferNotifications::body({spoofed}), QString::fromUtf8("invoicefdp.exe\uFFFD"));
    EXPECT_EQ(
        TransferNotifications::body({spoofed, QStringLiteral("/d/b")}),
        QString::fromUtf8("invoicefdp.exe\uFFFD and others, 2 items in all, saved to “Downloads/Mavrole”"));
    // A name holding a placeholder keeps it, and the count still lands in its place.
    EXPECT_EQ(TransferNotifications::body({QStringLiteral("/d/100%1.txt"), QStringLiteral("/d/b")}),
              QStringLiteral("100%1.txt and others, 2 items in all, saved to “Downloads/Mavrole”"));
}

TEST_F(Notifications, PostsWithPathsAndAClickShowsWhatIsLeft) {
    register_standin();
    platform::DBusNotifications desktop;
    TransferNotifications notifications(desktop);
    notifications.start();
    QStringList revealed;
    int downloads_opened = 0;
    notifications.reveal = [&](const QStringList &existing) { revealed = existing; };
    notifications.open_downloads = [&] { ++downloads_opened; };

    QTemporaryDir dir;
    const QStringList paths{dir.filePath(QStringLiteral("a<b>.txt")), dir.filePath(QStringLiteral("gone")),
                            dir.filePath(QStringLiteral("c"))};
    std::ofstream(paths[0].toStdString()) << "x";
    std::ofstream(paths[2].toStdString()) << "x";
    QTest::qWait(200);  // the capabilities answer
    // The peer's name as it came, escapes and a direction override included.
    notifications.files_received(QString::fromUtf8("Stu\x1b[0mdio\x07\u202E"), paths);
    notifications.files_received(QStringLiteral("Studio"), {});  // nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return standin.posted.size() == 1; }, 5000));
    QTest::qWait(100);
    ASSERT_EQ(standin.posted.size(), 1);
    const auto &p = standin.posted[0];
    EXPECT_EQ(p.app, QStringLiteral("Mavrole"));
    EXPECT_EQ(p.summary, QString::fromUtf8("Received files from Stu\uFFFD[0mdio\uFFFD"));
    EXPECT_EQ(
        p.body,
        QStringLiteral(
            "a&lt;b&gt;.txt and others, 3 items in all, saved to “Downloads/Mavrole”"));  // markup escaped
    EXPECT_EQ(p.paths, paths);
    EXPECT_EQ(p.actions.value(0), QStringLiteral("default"));

    click(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed.isEmpty(); }, 5000));
    EXPECT_EQ(revealed, (QStringList{paths[0], paths[2]}));

    // All gone: the download folder opens instead.
    QFile::remove(paths[0]);
    QFile::remove(paths[2]);
    click(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads_opened == 1; }, 5000));
}

TEST_F(Notifications, WithoutAServiceNothingHappens) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    platform::DBusNotifications desktop;
    TransferNotifications notifications(desktop);
    notifications.start();
    notifications.files_received(QStringLiteral("Studio"), {QStringLiteral("/tmp/x")});
    QTest::qWait(300);  // the failed calls come back and are dropped
}

}  // namespace

#include "transfer_notifications_test.moc"
