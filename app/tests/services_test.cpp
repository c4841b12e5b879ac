// The services above the model, over sim facilities and a model on a fake core: what
// each one does with the model's signals and settings.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>

#include "program/notification_services.h"
#include "bridge/events.h"
#include "fake_core.h"
#include "model/app_model.h"
#include "model/store_keys.h"
#include "platform/displays/sim_displays.h"
#include "platform/autostart/sim_autostart.h"
#include "platform/network_path/sim_network_path.h"
#include "platform/notifications/sim_notifications.h"
#include "platform/sleep_wake/sim_sleep_wake.h"
#include "platform/preferences/sim_preferences.h"

using namespace model;

namespace {

struct ServicesFixture : ::testing::Test {
    platform::SimPreferences defaults;
    platform::SimAutostart login;
    platform::SimNetworkPath path;
    platform::SimSleepWake sleep;
    platform::SimDisplays displays;
    platform::SimNotifications notifications;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<app::NotificationServices> services;

    void SetUp() override { fake_core::reset(); }
    void TearDown() override {
        services.reset();
        model.reset();
    }
    void make(bool clipboard, bool with_notifications = true) {
        defaults.values.insert(keys::settings, QString::fromUtf8(clipboard ? R"({"clipboard":true})" : "{}"));
        Platform p{
            defaults,         login, path, sleep, displays, [] { return true; }, QStringLiteral("test"),
            &fake_core::api()};
        if (with_notifications) p.notifications = &notifications;
        model = std::make_unique<AppModel>(p);
        services = std::make_unique<app::NotificationServices>(*model, p.notifications);
    }
    void setClipboardSharing(bool on) {
        AppSettings next = model->settings();
        next.clipboard = on;
        model->updateSettings(next);
    }
    void event(const std::string &json) {
        auto e = bridge::decode_envelope(std::string_view(json));
        ASSERT_TRUE(e) << json;
        model->core_bridge_received(*e);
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

TEST_F(ServicesFixture, WithoutANotificationFacilityNoServiceIsMade) {
    make(true, false);
    EXPECT_EQ(services->transferNotifications(), nullptr);
    event(R"({"event":"files_received","transfer":4,"peer_id":"p1","paths":["/tmp/x"]})");
    EXPECT_TRUE(notifications.posted.empty());
}
