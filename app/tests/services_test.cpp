// The services above the model, over sim facilities and a model on a fake core: what
// each one does with the model's signals and settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>

#include <cstdio>
#include <fstream>

#include "mavrole_test/eventually.h"
#include "model/store_keys.h"
#include "model_test.h"
#include "platform/notifications/sim_notifications.h"
#include "program/notification_services.h"

using namespace model;

namespace {

struct ServicesFixture : ModelTest {
    platform::SimNotifications notifications;
    std::unique_ptr<app::NotificationServices> services;

    void TearDown() override {
        services.reset();
        model.reset();
    }
    void make(bool clipboard, bool with_notifications = true) {
        defaults.values.insert(keys::settings, QString::fromUtf8(clipboard ? R"({"clipboard":true})" : "{}"));
        Platform p = model_platform([] { return true; }, QStringLiteral("test"));
        if (with_notifications) p.notifications = &notifications;
        model = std::make_unique<AppModel>(p);
        services = std::make_unique<app::NotificationServices>(*model, p.notifications);
    }
    void setClipboardSharing(bool on) {
        change([on](AppSettings &s) { s.clipboard = on; });
    }
};

}  // namespace

TEST_F(ServicesFixture, NotificationsAreAskedForOnceClipboardSharingIsOn) {
    make(false);
    EXPECT_EQ(notifications.starts, 0);
    setClipboardSharing(true);
    EXPECT_GE(notifications.starts, 1);

    services.reset();
    model.reset();
    notifications.starts = 0;
    make(true);
    EXPECT_GE(notifications.starts, 1);
}

TEST_F(ServicesFixture, ReceivedFilesArePostedAndAClickShowsWhatIsLeft) {
    make(true);
    system_services::TransferNotifications *service = services->transferNotifications();
    ASSERT_NE(service, nullptr);
    QStringList revealed;
    int downloads_opened = 0;
    service->reveal = [&](const QStringList &existing) { revealed = existing; };
    service->open_downloads = [&] { ++downloads_opened; };

    QTemporaryDir dir;
    const std::string a = dir.filePath(QStringLiteral("a.txt")).toStdString();
    const std::string gone = dir.filePath(QStringLiteral("gone")).toStdString();
    std::ofstream(a) << "x";
    event(R"({"event":"files_received","transfer":4,"peer_id":"p1","paths":[")" + a + R"(",")" + gone +
          R"("]})");
    event(R"({"event":"files_received","transfer":5,"peer_id":"p1"})");  // no paths: nothing shown
    ASSERT_EQ(notifications.posted.size(), 1u);
    const platform::Notification &n = notifications.posted[0];
    EXPECT_EQ(n.title, QStringLiteral("Received files from p1"));
    EXPECT_EQ(n.body, QStringLiteral("a.txt and others, 2 items in all, saved to “Downloads/Mavrole”"));
    EXPECT_EQ(n.paths, (QStringList{QString::fromStdString(a), QString::fromStdString(gone)}));
    EXPECT_FALSE(n.action.isEmpty());

    notifications.click(0);
    EXPECT_EQ(revealed, QStringList{QString::fromStdString(a)});
    std::remove(a.c_str());
    notifications.click(0);
    EXPECT_EQ(downloads_opened, 1);

    // The service is gone before the facility: a late click reaches nobody.
    services.reset();
    notifications.click(0);
    EXPECT_EQ(downloads_opened, 1);
}

// A start that cannot get the connection port is told once while the port is held, also
// with no window open; a new holder replaces the text in place, and it is taken back once
// the core runs.
TEST_F(ServicesFixture, APortHeldByAnotherProgramIsNotifiedUntilItIsFree) {
    auto holder = std::make_shared<std::atomic<unsigned>>(1001);
    defaults.values.insert(keys::settings, QStringLiteral("{}"));
    Platform p = model_platform([] { return true; }, QStringLiteral("test"));
    p.notifications = &notifications;
    p.udp_port_holder = [holder](std::uint16_t) {
        const unsigned uid = holder->load();
        return platform::PortHolder{
            platform::PortHolder::Kind::other_user, uid, uid == 1001 ? "alice" : "dave", {}, {}};
    };
    model = std::make_unique<AppModel>(p);
    services = std::make_unique<app::NotificationServices>(*model, p.notifications);
    const char *failed = R"({"event":"error","reason_code":"control_port_unavailable",)"
                         R"("message":"control port failed: bind: Address already in use"})";
    const auto posted = [&](std::size_t n) {
        return mavrole_test::eventually([&] {
            QCoreApplication::processEvents();
            return notifications.posted.size() == n;
        });
    };
    event(failed);
    ASSERT_TRUE(posted(1));
    const platform::Notification first = notifications.posted[0];
    EXPECT_EQ(first.title, QStringLiteral("Mavrole cannot connect to other devices"));
    EXPECT_EQ(first.body,
              QStringLiteral("Could not open the connection port (UDP 42421): another program is "
                             "using it. A program of the user “alice” holds it. Mavrole starts by "
                             "itself once it is free; ask them or an administrator to end it."));
    EXPECT_FALSE(first.tag.isEmpty());
    // A retry that fails on the same holder posts nothing again.
    model->startCore();
    event(failed);
    holder->store(1002);
    ASSERT_TRUE(posted(2));
    EXPECT_TRUE(notifications.posted[1].body.contains(QStringLiteral("“dave”")));
    EXPECT_EQ(notifications.posted[1].tag, first.tag);
    EXPECT_TRUE(notifications.withdrawn.empty());
    event(R"({"event":"started"})");
    EXPECT_EQ(notifications.withdrawn, std::vector<QString>{first.tag});
    EXPECT_EQ(notifications.posted.size(), 2u);
}

TEST_F(ServicesFixture, WithoutANotificationFacilityNoServiceIsMade) {
    make(true, false);
    EXPECT_EQ(services->transferNotifications(), nullptr);
    event(R"({"event":"files_received","transfer":4,"peer_id":"p1","paths":["/tmp/x"]})");
    EXPECT_TRUE(notifications.posted.empty());
}
