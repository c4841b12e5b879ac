// The tray menu bound to a model on sim facilities (input sharing included) and the fake
// core: its items per model state, what each item calls, and the application's start
// (which window opens, the menu's own commands, quitting through the model's shutdown).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "http_standin.h"
#include "model/store_keys.h"
#include "model_fixture.h"
#include "platform/screen_saver/sim_screen_saver.h"
#include "program/application.h"
#include "program/tray_binding.h"
#include "system/version.h"
#include "views/settings/pages.h"
#include "views/style/peer_text.h"

namespace {

// The visible items top to bottom: "---" a separator, "[x] " / "[ ] " a checkable item's
// state, "(…)" an item that cannot be chosen (a status line).
QStringList describe(const QMenu &menu) {
    QStringList out;
    for (QAction *a : menu.actions()) {
        if (!a->isVisible()) continue;
        if (a->isSeparator()) {
            out << QStringLiteral("---");
            continue;
        }
        QString text = views::without_isolation(a->text());
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (a->isCheckable())
            text = (a->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + text;
        if (!a->isEnabled()) text = QLatin1Char('(') + text + QLatin1Char(')');
        out << text;
    }
    return out;
}

QAction *item(const QMenu &menu, const QString &name, int nth = 0) {
    for (QAction *a : menu.actions())
        if (a->objectName() == name && a->isVisible() && nth-- == 0) return a;
    return nullptr;
}

// A model whose input sharing runs on sims, so that a shortcut can drive peer "b", which
// stands right of this computer's 1920×1080 screen once its placement is seeded.
struct TrayRig : ModelFixture {
    platform::SimHotkeys *hotkeys = nullptr;
    std::unique_ptr<input::InputSharing> sharing;

    TrayRig() {
        sharing = sim_input_sharing(hotkeys, input::system_clock());
        input_sharing = sharing.get();
    }
    ~TrayRig() {
        if (model) model->shutdown();
        model.reset();
    }
    // Peer `id` (1440×900) known and placed with its left edge at x (-1440: left of this
    // screen; 1920: right of it).
    void place(const std::string &id, int x) {
        seed(model::keys::placements, R"([{"peer_id":")" + id + R"(","offset":{"x":)" + std::to_string(x) +
                                          R"(,"y":0},"updated_ms":1}])");
        seed(model::keys::knownPeers,
             R"([{"id":")" + id +
                 R"(","name":"B","address":"10.0.0.2","port":42421,)"
                 R"("displays":[{"x":0,"y":0,"width":1440,"height":900,"scale":1}]}])");
    }
    void drive_b() {
        const auto chord = input::chord_mask(input::SwitchModifiers::controlAltShift);
        ASSERT_TRUE(hotkeys->press(0x7C, chord));  // Ctrl+Alt+Shift+Super+Right
        ASSERT_EQ(model->controlledPeerID(), std::optional<std::string>("b"));
    }
    void sharing_off() {
        model::AppSettings next = model->settings();
        next.sharing = false;
        model->updateSettings(next);
    }
};

struct Commands {
    int open = 0, settings = 0, updates = 0, quit = 0;
    app::TrayCommands make(bool updates_available) {
        app::TrayCommands c;
        c.open_main_window = [this] { ++open; };
        c.open_settings = [this] { ++settings; };
        if (updates_available) c.check_for_updates = [this] { ++updates; };
        c.quit = [this] { ++quit; };
        return c;
    }
};

}  // namespace

TEST(TrayMenu, ItemsFollowTheModelsState) {
    // A peer may call itself anything; a menu item as wide as its name would leave the screen.
    static const std::string long_name = [] {
        std::string out;
        for (int i = 0; i < 20000; ++i) out += "ab ";
        return out;
    }();
    const QString cut = QString::fromStdString(long_name.substr(0, 63)) + QStringLiteral("…");
    const QStringList top{QStringLiteral("Open Main Window"), QStringLiteral("[x] Share keyboard and mouse"),
                          QStringLiteral("[ ] Sync clipboard and files"), QStringLiteral("---"),
                          QStringLiteral("Lock the pointer to this screen (Ctrl+Alt+Super+L)")};
    const QStringList bottom{QStringLiteral("---"), QStringLiteral("Settings…"),
                             QStringLiteral("Quit Mavrole")};
    struct Case {
        const char *name;
        std::function<void(TrayRig &)> before;  // before the model is made
        std::function<void(TrayRig &)> after;   // after
        QStringList middle;                     // from the status line to the last disconnect item
        QStringList head = {};                  // in place of `top` when not empty
        bool updates = false;
    };
    const Case cases[] = {
        {"no session", nullptr, nullptr, {QStringLiteral("(Not connected)")}},
        {"still connecting",
         nullptr,
         [](TrayRig &r) { r.event(R"({"event":"connecting","peer_id":"b"})"); },
         {QStringLiteral("(Not connected)")}},
        {"two connected, by id not by name",
         nullptr,
         [](TrayRig &r) {
             r.connected("b-peer", "Alpha");
             r.connected("a-peer", "Zed & Co");
         },
         {QStringLiteral("(Connected: Zed & Co)"),
          QStringLiteral("(Choose the device's position to enable automatic switching)"),
          QStringLiteral("Disconnect: Zed & Co"), QStringLiteral("Disconnect: Alpha")}},
        {"connected, sharing off, not driving",
         nullptr,
         [](TrayRig &r) {
             r.connected("b", "B");
             r.sharing_off();
         },
         {QStringLiteral("(Connected: B)"), QStringLiteral("Disconnect: B")},
         {QStringLiteral("Open Main Window"), QStringLiteral("[ ] Share keyboard and mouse"),
          QStringLiteral("[ ] Sync clipboard and files"), QStringLiteral("---"),
          QStringLiteral("Lock the pointer to this screen (Ctrl+Alt+Super+L)")}},
        {"placed beside the left edge",
         [](TrayRig &r) { r.place("b", -1440); },
         [](TrayRig &r) { r.connected("b", "B"); },
         {QStringLiteral("(Connected: B)"), QStringLiteral("(Automatic switching: left edge of the screen)"),
          QStringLiteral("Disconnect: B")}},
        {"driving a peer",
         [](TrayRig &r) { r.place("b", 1920); },
         [](TrayRig &r) {
             r.connected("b", "B");
             r.drive_b();
         },
         {QStringLiteral("(Connected: B)"), QStringLiteral("Release control"),
          QStringLiteral("Disconnect: B")}},
        {"pointer locked, clipboard on",
         [](TrayRig &r) { r.seed(model::keys::settings, R"({"clipboard":true})"); },
         [](TrayRig &r) { r.model->togglePointerLock(); },
         {QStringLiteral("(Not connected)")},
         {QStringLiteral("Open Main Window"), QStringLiteral("[x] Share keyboard and mouse"),
          QStringLiteral("[x] Sync clipboard and files"), QStringLiteral("---"),
          QStringLiteral("Unlock this screen (Ctrl+Alt+Super+L)")}},
        {"update checks available", nullptr, nullptr, {QStringLiteral("(Not connected)")}, {}, true},
        // Seen also with no window open: who holds the connection port, as the user database
        // names them (a name with "&" is shown as written, never as a shortcut).
        {"the connection port held by another user's program",
         [](TrayRig &r) {
             r.port_holder = [](std::uint16_t) {
                 return platform::PortHolder{platform::PortHolder::Kind::other_user, 1001, "al&ice", {}, {}};
             };
         },
         [](TrayRig &r) {
             r.event(R"({"event":"error","reason_code":"control_port_unavailable",)"
                     R"("message":"control port failed: bind: Address already in use"})");
             QThreadPool::globalInstance()->waitForDone();
             QCoreApplication::processEvents();
         },
         {QStringLiteral("(Not connected: the connection port is in use)"),
          QStringLiteral("(Held by a program of the user “al&ice”)")}},
        {"a name of 60,000 characters",
         nullptr,
         [](TrayRig &r) { r.connected("b", long_name); },
         {QStringLiteral("(Connected: %1)").arg(cut),
          QStringLiteral("(Choose the device's position to enable automatic switching)"),
          QStringLiteral("Disconnect: %1").arg(cut)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrayRig rig;
        if (c.before) c.before(rig);
        rig.make();
        if (c.after) c.after(rig);
        Commands commands;
        app::TrayBinding binding(*rig.model, commands.make(c.updates));
        QStringList expected = c.head.isEmpty() ? top : c.head;
        expected << c.middle << bottom;
        if (c.updates) expected.insert(expected.size() - 1, QStringLiteral("Check for Updates…"));
        EXPECT_EQ(describe(binding.menu()).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    }
}

TEST(TrayMenu, EachItemCallsItsCommand) {
    TrayRig rig;
    rig.place("b", 1920);
    rig.make();
    rig.connected("b", "B");
    rig.connected("c", "C");
    Commands commands;
    app::TrayBinding binding(*rig.model, commands.make(true));
    QMenu &menu = binding.menu();
    const auto settle = [] { QCoreApplication::processEvents(); };

    // The toggles write a changed copy of the settings; a write of the value in force
    // stores nothing.
    const int writes = rig.defaults.writes;
    emit item(menu, QStringLiteral("sharing"))->triggered(true);
    EXPECT_EQ(rig.defaults.writes, writes);
    item(menu, QStringLiteral("sharing"))->trigger();
    EXPECT_FALSE(rig.model->settings().sharing);
    EXPECT_GT(rig.defaults.writes, writes);
    settle();
    EXPECT_FALSE(item(menu, QStringLiteral("sharing"))->isChecked());
    item(menu, QStringLiteral("sharing"))->trigger();
    EXPECT_TRUE(rig.model->settings().sharing);
    item(menu, QStringLiteral("clipboard"))->trigger();
    EXPECT_TRUE(rig.model->settings().clipboard);
    EXPECT_TRUE(model::Store(rig.defaults).loadSettings().clipboard);

    item(menu, QStringLiteral("pointer-lock"))->trigger();
    EXPECT_TRUE(rig.model->pointerLocked());
    settle();
    EXPECT_EQ(item(menu, QStringLiteral("pointer-lock"))->text(),
              QStringLiteral("Unlock this screen (Ctrl+Alt+Super+L)"));
    item(menu, QStringLiteral("pointer-lock"))->trigger();
    EXPECT_FALSE(rig.model->pointerLocked());

    rig.drive_b();
    settle();
    ASSERT_NE(item(menu, QStringLiteral("release-control")), nullptr);
    item(menu, QStringLiteral("release-control"))->trigger();
    EXPECT_EQ(rig.model->controlledPeerID(), std::nullopt);

    // The second disconnect item is C's; choosing it ends C's session only.
    QAction *first = item(menu, QStringLiteral("disconnect"));
    item(menu, QStringLiteral("disconnect"), 1)->trigger();
    EXPECT_EQ(ModelFixture::texts("disconnect_peer"), std::vector<std::string>{"c"});
    rig.event(R"({"event":"disconnected","peer_id":"c","reason":"closed"})");
    settle();
    // B's item is the same item as before (its id in the exported menu stays).
    EXPECT_EQ(item(menu, QStringLiteral("disconnect")), first);
    EXPECT_EQ(item(menu, QStringLiteral("disconnect"), 1), nullptr);

    item(menu, QStringLiteral("open-main-window"))->trigger();
    item(menu, QStringLiteral("settings"))->trigger();
    item(menu, QStringLiteral("check-for-updates"))->trigger();
    item(menu, QStringLiteral("quit"))->trigger();
    EXPECT_EQ(commands.open, 1);
    EXPECT_EQ(commands.settings, 1);
    EXPECT_EQ(commands.updates, 1);
    EXPECT_EQ(commands.quit, 1);
    EXPECT_EQ(item(menu, QStringLiteral("settings"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

TEST(TrayMenu, AboutToShowReadsTheModelAtOnce) {
    ModelFixture fixture;
    fixture.make();
    Commands commands;
    app::TrayBinding binding(*fixture.model, commands.make(false));
    fixture.connected("p", "<b>Desk</b>\u202E");
    // Before the coalesced rebuild runs, showing the menu brings it up to date.
    emit binding.menu().aboutToShow();
    const QStringList items = describe(binding.menu());
    // The name shown as it is, without the direction override.
    EXPECT_TRUE(items.contains(QStringLiteral("(Connected: <b>Desk</b>)")))
        << items.join(QLatin1Char('|')).toStdString();
}

namespace {

struct Start : ::testing::Test, ModelFixture {
    platform::SimScreenSaver saver;
    std::unique_ptr<app::Application> application;
    int quits = 0;

    void start(bool tray, const QString &feed = QString()) {
        app::Application::Options options;
        options.tray_available = tray;
        options.services.saver = &saver;
        options.services.update_feed = feed;
        options.quit = [this] {
            ++quits;
            QCoreApplication::quit();
        };
        application = std::make_unique<app::Application>(facilities(), defaults, std::move(options));
        QCoreApplication::processEvents();
    }
    void decided() { seed(model::keys::settings, R"({"diagnostics":false})"); }
    void TearDown() override { application.reset(); }
};

}  // namespace

TEST_F(Start, WithoutATrayTheMainWindowOpens) {
    decided();
    start(false);
    EXPECT_TRUE(application->mainWindow().window().isVisible());
    EXPECT_EQ(application->mainWindow().permissionGuide(), nullptr);
}

TEST_F(Start, WithATrayOnlyTheFirstStartOpensTheMainWindow) {
    decided();
    start(true);
    EXPECT_FALSE(application->mainWindow().window().isVisible());
    EXPECT_FALSE(application->settingsWindow().window().isVisible());
    application.reset();

    // No diagnostics choice yet: the window opens with the permission guide.
    defaults.values.clear();
    start(true);
    EXPECT_TRUE(application->mainWindow().window().isVisible());
    EXPECT_NE(application->mainWindow().permissionGuide(), nullptr);
    application.reset();

    // Input access missing: the same.
    decided();
    trusted = false;
    start(true);
    EXPECT_TRUE(application->mainWindow().window().isVisible());
    EXPECT_NE(application->mainWindow().permissionGuide(), nullptr);
}

TEST_F(Start, TheMenuOpensWindowsAndQuitsThroughTheModelsShutdown) {
    decided();
    start(true);
    QMenu &menu = application->tray().menu();
    EXPECT_EQ(item(menu, QStringLiteral("check-for-updates")), nullptr);  // no feed: no update checks
    item(menu, QStringLiteral("open-main-window"))->trigger();
    EXPECT_TRUE(application->mainWindow().window().isVisible());
    application->mainWindow().window().close();
    EXPECT_FALSE(application->model().stopped());  // closing a window never quits
    item(menu, QStringLiteral("settings"))->trigger();
    EXPECT_TRUE(application->settingsWindow().window().isVisible());

    QTimer::singleShot(0, &menu, [&] { item(menu, QStringLiteral("quit"))->trigger(); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(application->model().stopped());
}

TEST_F(Start, UpdateChecksReachTheMenuAndTheSettingsWindow) {
    decided();
    // Nothing listens there: the check fails at once, on this machine only.
    start(true, QStringLiteral("http://127.0.0.1:9/feed.xml"));
    system_services::Updater &updater = application->services().updater();
    ASSERT_TRUE(updater.isAvailable());
    const views::SettingsWindow &settings = application->settingsWindow().window();
    EXPECT_TRUE(settings.state().updates.available);
    EXPECT_EQ(settings.state().updates.version, system_services::Updater::version());

    updater.setAutomaticallyChecks(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(settings.state().updates.automaticallyChecks);

    QAction *check = item(application->tray().menu(), QStringLiteral("check-for-updates"));
    ASSERT_NE(check, nullptr);
    check->trigger();
    EXPECT_EQ(updater.state(), system_services::Updater::State::checking);
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(settings.page(), views::SettingsPage::general);
    // Nothing answers on that port: the check ends by itself.
    QElapsedTimer waited;
    waited.start();
    while (updater.state() == system_services::Updater::State::checking && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(updater.state(), system_services::Updater::State::failed);
    // The outcome is on the page the item opened.
    QCoreApplication::processEvents();
    const QLabel *outcome = settings.general()->checkOutcome();
    EXPECT_EQ(settings.state().updates.check, views::UpdateCheck::failed);
    EXPECT_TRUE(outcome->isVisible());
    // (The application puts the English catalog in force here.)
    EXPECT_EQ(outcome->text(), QStringLiteral("Could not check for updates. Try again later."));

    // A feed whose newest release is this one: up to date, said in the same place.
    services_test::HttpStandIn feed;
    feed.body = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:mv="https://example.org/xml-namespaces/mavrole"><channel><item><title>Mavrole</title>)"
                "<mv:shortVersionString>" +
                system_services::short_version().toUtf8() +
                "</mv:shortVersionString><link>https://example.org/now</link></item></channel></rss>";
    defaults.set_value(QString::fromLatin1(system_services::Updater::feed_key),
                       feed.url(QStringLiteral("/f.xml")));
    application->settingsWindow().window().close();
    check->trigger();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return updater.state() != system_services::Updater::State::checking; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.state().updates.check, views::UpdateCheck::upToDate);
    EXPECT_TRUE(outcome->isVisible());
    EXPECT_EQ(outcome->text(), QStringLiteral("Mavrole is up to date."));
    EXPECT_FALSE(settings.general()->newerRow()->isVisible());
}
