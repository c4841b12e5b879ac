// The main window bound to a model on sim facilities and the fake core: what the model
// holds reaches the window, and what the window's controls do reaches the model and core.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolBar>

#include "model/store_keys.h"
#include "model_fixture.h"
#include "program/main_window_binding.h"
#include "views/style/controls.h"
#include "views/style/peer_text.h"

using views::without_isolation;

namespace {

struct Binding : ::testing::Test, ModelFixture {
    std::unique_ptr<app::MainWindowBinding> binding;
    int settings_opened = 0;

    void bind() {
        if (!model) make();
        binding = std::make_unique<app::MainWindowBinding>(*model, [this] { ++settings_opened; });
    }
    void TearDown() override { binding.reset(); }
    // Lets the binding's coalesced update run.
    static void settle() { QCoreApplication::processEvents(); }
    const views::MainState &state() {
        settle();
        return binding->window().state();
    }
    views::DeviceRow *row(const std::string &id) {
        settle();
        for (auto *r : binding->window().deviceRows())
            if (r->state().peer.id == id) return r;
        return nullptr;
    }
    static QPushButton *button(QWidget *widget, const QString &text) {
        for (auto *b : widget->findChildren<QPushButton *>())
            if (b->isVisibleTo(widget) && b->text() == text) return b;
        return nullptr;
    }
};

bridge::Peer peer(const std::string &id, const std::string &name) {
    bridge::Peer p;
    p.id = id;
    p.name = name;
    return p;
}

arrangement::ArrangedDevice device(const std::string &id, arrangement::ArrangedDevice::State state,
                                   bool placed) {
    arrangement::ArrangedDevice d;
    d.id = id;
    d.state = state;
    if (placed) d.offset = arrangement::Offset{1920, 0};
    return d;
}

}  // namespace

TEST(SharingDetail, FollowsSharingTheDrivenPeerAndTheArrangement) {
    using S = arrangement::ArrangedDevice::State;
    const std::vector<bridge::Peer> visible{peer("p1", "Desk"), peer("p2", "Laptop")};
    struct Case {
        bool sharing;
        std::optional<std::string> driven;
        std::optional<std::string> controller;  // the peer that drives this computer
        std::vector<arrangement::ArrangedDevice> arranged;
        QString text;
    };
    const Case cases[] = {
        {false,
         "p1",
         std::nullopt,
         {device("p1", S::connected, true)},
         QStringLiteral("The pointer only moves on this computer")},
        {true, "p1", std::nullopt, {}, QStringLiteral("The pointer is on Desk")},
        {true, "0123456789abcdef", std::nullopt, {}, QStringLiteral("The pointer is on 01234567")},
        // Another computer drives this one, placed beside it or not: the line says so, not
        // that the pointer is here.
        {true,
         std::nullopt,
         "p2",
         {device("p1", S::connected, true), device("p2", S::connected, true)},
         QStringLiteral("Laptop is controlling this computer")},
        {true, std::nullopt, "fedcba9876543210", {}, QStringLiteral("fedcba98 is controlling this computer")},
        {true,
         std::nullopt,
         std::nullopt,
         {device("p1", S::online, true), device("p2", S::offline, false)},
         QStringLiteral("Waiting for other devices to connect")},
        {true,
         std::nullopt,
         std::nullopt,
         {device("p1", S::connected, false), device("p2", S::connected, false)},
         QStringLiteral("Drag a device beside the screen to switch")},
        {true,
         std::nullopt,
         std::nullopt,
         {device("p1", S::connected, false), device("p2", S::connected, true)},
         QStringLiteral("The pointer is on this computer; move it past a screen edge to switch")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            without_isolation(app::sharing_detail(c.sharing, c.driven, c.controller, visible, c.arranged)),
            c.text);
    EXPECT_EQ(app::transfer_peer_name(visible, std::string("p1")), QStringLiteral("Desk"));
    EXPECT_EQ(app::transfer_peer_name(visible, std::string("p9")), QStringLiteral("The other device"));
    EXPECT_EQ(app::transfer_peer_name(visible, std::nullopt), QStringLiteral("The other device"));
    EXPECT_EQ(app::transfer_peer_name(visible, std::string()), QStringLiteral("The other device"));
}

// While another computer drives this one the line under the switch names it, placed
// beside this computer or not; when control ends it says how to switch again.
TEST_F(Binding, SharingLineNamesTheComputerThatDrivesThisOne) {
    seed(model::keys::placements, R"([{"peer_id":"b","offset":{"x":1920,"y":0},"updated_ms":1}])");
    bind();
    connected("b", "Beta");
    const QString home =
        QStringLiteral("The pointer is on this computer; move it past a screen edge to switch");
    EXPECT_EQ(without_isolation(state().sharing_detail), home);
    event(R"({"event":"remote_control_started","peer_id":"b"})");
    EXPECT_EQ(without_isolation(state().sharing_detail), QStringLiteral("Beta is controlling this computer"));
    event(R"({"event":"remote_control_ended","peer_id":"b","reason_code":"remote_reset"})");
    EXPECT_EQ(without_isolation(state().sharing_detail), home);
}

TEST_F(Binding, DeviceListFlagsAndRowActionsReachTheCore) {
    seed(model::keys::settings,
         R"({"peerInput":{"b":{"pointerSpeed":2,"scrollSpeed":0.5,"invertScroll":true}}})");
    bind();
    EXPECT_TRUE(state().devices.empty());
    EXPECT_TRUE(binding->window().discoveryPlaceholder()->isVisibleTo(&binding->window()));
    up("a", "Alpha");
    connected("b", "Beta", "incoming");
    event(R"({"event":"paired","peer_id":"b","fingerprint":")" + std::string(64, 'f') + R"("})");
    event(R"({"event":"connecting","peer_id":"a"})");
    const auto &devices = state().devices;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].peer.id, "a");
    EXPECT_TRUE(devices[0].online && devices[0].connecting && !devices[0].connected && !devices[0].paired);
    EXPECT_EQ(devices[0].input, model::PeerInput{});
    EXPECT_TRUE(!devices[1].online && devices[1].connected && !devices[1].connecting && devices[1].paired);
    EXPECT_EQ(devices[1].input, (model::PeerInput{2, 0.5, true}));
    EXPECT_FALSE(binding->window().discoveryPlaceholder()->isVisibleTo(&binding->window()));

    QTest::mouseClick(button(row("b"), QStringLiteral("Disconnect")), Qt::LeftButton);
    EXPECT_EQ(texts("disconnect_peer"), std::vector<std::string>{"b"});
    std::unique_ptr<QMenu> menu(row("b")->makeMenu(nullptr));
    menu->actions().last()->trigger();
    EXPECT_EQ(texts("unpair"), std::vector<std::string>{"b"});
    // Connecting a discovered device.
    event(R"({"event":"disconnected","peer_id":"a"})");
    QTest::mouseClick(button(row("a"), QStringLiteral("Connect")), Qt::LeftButton);
    EXPECT_EQ(texts("connect"), std::vector<std::string>{"a"});
    // A popover step stores the device's input settings.
    row("a")->showInput();
    row("a")->inputPopover()->view()->invertSwitch()->click();
    EXPECT_TRUE(model->settings().peerInput.at("a").invertScroll);
    EXPECT_TRUE(row("a")->inputPopover()->view()->invertSwitch()->isChecked());
    // And by a screen reader: the switch's "Toggle", the slider's value.
    views::PeerInputView *input = row("a")->inputPopover()->view();
    QAccessible::queryAccessibleInterface(input->invertSwitch())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model->settings().peerInput.count("a"), 0u);  // back to the defaults
    QAccessible::queryAccessibleInterface(input->pointerSlider())->valueInterface()->setCurrentValue(12);
    EXPECT_EQ(model->settings().peerInput.at("a").pointerSpeed, 3.0);
    settle();
    EXPECT_EQ(input->pointerSlider()->value(), 12);
}

// Discovery tells a device's address when it first hears of it; a device that came back
// at another address is shown where it is connected.
TEST_F(Binding, ARowShowsWhereItsDeviceIsConnected) {
    bind();
    up("a", "Alpha", "10.0.0.2");
    ASSERT_EQ(state().devices.size(), 1u);
    EXPECT_EQ(state().devices[0].peer.address, "10.0.0.2");
    connected("a", "Alpha", "10.0.0.3");
    EXPECT_EQ(state().devices[0].peer.address, "10.0.0.3");
    EXPECT_EQ(row("a")->state().peer.address, "10.0.0.3");
}

TEST_F(Binding, SharingSwitchNoticesAndToolbar) {
    trusted = false;
    bind();
    auto &window = binding->window();
    EXPECT_TRUE(state().sharing);
    EXPECT_EQ(without_isolation(state().sharing_detail),
              QStringLiteral("Waiting for other devices to connect"));
    window.sharingSwitch()->click();
    EXPECT_FALSE(model->settings().sharing);
    EXPECT_FALSE(state().sharing);
    EXPECT_FALSE(window.sharingSwitch()->isChecked());
    EXPECT_EQ(window.sharingSwitch()->text(), QStringLiteral("Keyboard and Mouse Sharing Paused"));
    EXPECT_EQ(without_isolation(state().sharing_detail),
              QStringLiteral("The pointer only moves on this computer"));
    // A screen reader's "Toggle" turns it back on, in the model as on screen.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window.sharingSwitch());
    ASSERT_TRUE(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_TRUE(model->settings().sharing);
    EXPECT_TRUE(window.sharingSwitch()->isChecked());
    window.sharingSwitch()->click();
    settle();
    EXPECT_FALSE(model->settings().sharing);

    model->refreshPermission();
    model->togglePointerLock();
    event(R"({"event":"error","message":"port in use"})");  // while starting: the start failed
    // The failure's text is on its card, not told again as the last error.
    EXPECT_TRUE(state().notices.core_failure.has_value());
    EXPECT_FALSE(state().notices.last_error.has_value());
    model->setLastError(QStringLiteral("<b>Desk</b> went away"));
    const views::NoticesState &notices = state().notices;
    EXPECT_TRUE(notices.core_failure.has_value());
    ASSERT_TRUE(notices.last_error.has_value());
    EXPECT_TRUE(notices.accessibility_missing);
    EXPECT_TRUE(notices.pointer_locked);
    ASSERT_EQ(window.notices()->notices().size(), 4);
    const int creates = count("create");
    QTest::mouseClick(button(window.notices()->notices()[0], QStringLiteral("Retry")), Qt::LeftButton);
    EXPECT_EQ(count("create"), creates + 1);
    QTest::mouseClick(button(window.notices()->notices()[1], QStringLiteral("Close")), Qt::LeftButton);
    EXPECT_FALSE(model->lastError().has_value());
    // A notice of the model's shows until its banner is closed.
    model->addNotice({QStringLiteral("preferences"), QStringLiteral("kept as /x")});
    settle();
    ASSERT_EQ(state().notices.messages.size(), 1u);
    // The retry above may already have cleared the failure's banner: the notice's own is the one to close.
    QTest::mouseClick(button(window.notices(), QStringLiteral("Close")), Qt::LeftButton);
    EXPECT_TRUE(model->notices().empty());
    settle();
    EXPECT_TRUE(state().notices.messages.empty());
    QTest::mouseClick(button(window.notices()->notices().last(), QStringLiteral("Unlock (Ctrl+Alt+Super+L)")),
                      Qt::LeftButton);
    EXPECT_FALSE(model->pointerLocked());
    settle();
    QTest::mouseClick(button(window.notices()->notices().last(), QStringLiteral("Allow")), Qt::LeftButton);
    EXPECT_NE(binding->permissionGuide(), nullptr);

    window.findChild<QAction *>(QStringLiteral("settings"))->trigger();
    EXPECT_EQ(settings_opened, 1);
}

// Without input access the welcome window says what is missing and what to do: an X11
// session where there is none, the extension where the X server lacks one.
TEST_F(Binding, TheGuideSaysWhatInputAccessLacks) {
    trusted = false;
    missing_extension = "XTEST";
    bind();
    binding->present();
    ASSERT_NE(binding->permissionGuide(), nullptr);
    settle();
    auto hint = [this] {
        settle();
        return binding->permissionGuide()->findChild<QLabel *>(QStringLiteral("access-hint"))->text();
    };
    EXPECT_EQ(hint(),
              QStringLiteral("This X server lacks the XTEST extension, which sharing the keyboard and "
                             "mouse needs. Turn it on in the X server's configuration or command line, "
                             "or use an X server that has it, then start Mavrole again."));
    missing_extension.clear();
    model->refreshPermission();
    EXPECT_TRUE(hint().startsWith(QStringLiteral("Sharing the keyboard and mouse needs an X11 session")))
        << hint().toStdString();
    // Once access is there, nothing is missing any more.
    missing_extension = "XTEST";
    trusted = true;
    model->refreshPermission();
    EXPECT_TRUE(model->missingInputExtension().isEmpty());
}

// Where no tray shows the menu, the window is the way out: "Quit Mavrole" in the tool bar,
// clicked, pressed by a screen reader, or Ctrl+Q.
TEST_F(Binding, QuitInTheToolBar) {
    // A user who has been through the first start: no guide over the window.
    seed(model::keys::settings, R"({"diagnostics":false})");
    bind();
    auto &window = binding->window();
    int quits = 0;
    binding->setQuit([&] { ++quits; });
    binding->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *bar = window.findChild<QToolBar *>(QStringLiteral("toolbar"));
    QWidget *quit = bar->widgetForAction(window.quitAction());
    ASSERT_TRUE(quit && quit->isVisible());
    QTest::mouseClick(quit, Qt::LeftButton);
    QAccessibleInterface *quit_accessible = QAccessible::queryAccessibleInterface(quit);
    EXPECT_EQ(quit_accessible->text(QAccessible::Name), QStringLiteral("Quit Mavrole"));
    quit_accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 3);
}

// With loopback alone nobody can find this computer: the search text says so instead of
// sending the user to the firewall, and follows the network when a link comes.
TEST_F(Binding, SearchTextSaysWhenLoopbackIsAllThereIs) {
    path.loopback_only = true;
    bind();
    settle();
    auto *detail = binding->window().findChild<QLabel *>(QStringLiteral("discovery-detail"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->text(),
              QStringLiteral("This computer has no network but loopback, so no other device can "
                             "find it. Connect it to the local network."));
    // Isolated by scripts/run: the isolation is the cause, and the text says how to leave it.
    binding->setIsolated(true);
    EXPECT_EQ(detail->text(),
              QStringLiteral("Started isolated by scripts/run: start it with MAVROLE_NETWORK=host to "
                             "find other computers."));
    // Devices known, all offline: the placeholder is gone, and a note above their rows says
    // why nobody can be reached.
    QWidget *note = binding->window().isolationNote();
    EXPECT_FALSE(note->isVisibleTo(&binding->window()));
    up("d1", "Desk");
    settle();
    EXPECT_FALSE(binding->window().discoveryPlaceholder()->isVisibleTo(&binding->window()));
    EXPECT_TRUE(note->isVisibleTo(&binding->window()));
    auto *note_detail = note->findChild<QLabel *>(QStringLiteral("isolation-detail"));
    ASSERT_TRUE(note_detail);
    EXPECT_EQ(note_detail->text(), detail->text());
    path.loopback_only = false;
    path.update();
    settle();
    EXPECT_FALSE(note->isVisibleTo(&binding->window()));
    EXPECT_TRUE(detail->text().startsWith(QStringLiteral("Start Mavrole on the other device")));
    EXPECT_TRUE(detail->text().endsWith(QStringLiteral("allow UDP 42420–42421.")));
}

// While the connection port could not be opened nothing looks for devices: the window shows
// the failure and says that it neither searches nor waits (in the placeholder, or in a note
// above the known devices), until a retry starts the connection service again.
TEST(PortUnavailable, TheWindowNeitherSearchesNorWaits) {
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "a known device" : "no device");
        ModelFixture f;
        f.seed(model::keys::settings, R"({"diagnostics":false})");  // no welcome window over it
        if (known) {
            f.seed(model::keys::knownPeers,
                   R"([{"id":"d1","name":"Desk","address":"10.0.0.12","port":42421,"platform":"linux"}])");
            f.seed(model::keys::trustedPeers,
                   R"([{"peer_id":"d1","fingerprint":")" + std::string(64, 'a') + R"("}])");
        }
        f.make();
        app::MainWindowBinding bound(*f.model, nullptr);
        views::MainWindow &window = bound.window();
        bound.present();
        auto *spinner = window.discoveryPlaceholder()->findChild<views::Spinner *>();
        ASSERT_NE(spinner, nullptr);
        const auto shown_texts = [&] {
            QCoreApplication::processEvents();
            QStringList out;
            for (QLabel *label : window.findChildren<QLabel *>())
                if (label->isVisibleTo(&window)) out << without_isolation(label->text());
            return out.join(QLatin1Char('\n'));
        };
        const QString not_running = QStringLiteral(
            "The connection service is not running, so this computer neither looks for devices nor can "
            "be found by them.");
        // Starting: it searches (the spinner turns while no device is known) and waits.
        QString texts = shown_texts();
        EXPECT_TRUE(window.state().searching);
        EXPECT_EQ(texts.contains(QStringLiteral("Looking for devices")), !known) << texts.toStdString();
        EXPECT_EQ(spinner->isVisibleTo(&window), !known);
        EXPECT_TRUE(texts.contains(QStringLiteral("Waiting for other devices to connect")));
        EXPECT_FALSE(texts.contains(not_running));

        f.event(R"({"event":"error","reason_code":"control_port_unavailable",)"
                R"("message":"control port failed: bind: Address already in use"})");
        texts = shown_texts();
        EXPECT_FALSE(window.state().searching);
        EXPECT_TRUE(texts.contains(QStringLiteral("The connection service failed to start")));
        EXPECT_TRUE(texts.contains(
            QStringLiteral("No device can connect while the connection service is not running")));
        EXPECT_TRUE(texts.contains(not_running)) << texts.toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("Not looking for devices")), !known) << texts.toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Waiting for other devices"))) << texts.toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Looking for devices"))) << texts.toStdString();
        EXPECT_FALSE(spinner->isVisibleTo(&window));
        EXPECT_EQ(window.isolationNote()->isVisibleTo(&window), known);
        // Sharing paused: the line says where the pointer moves, which holds all the same.
        window.sharingSwitch()->click();
        EXPECT_TRUE(shown_texts().contains(QStringLiteral("The pointer only moves on this computer")));
        window.sharingSwitch()->click();

        // Retry: the service starts again, and with it the search.
        auto *retry = window.notices()->notices()[0]->findChild<QPushButton *>();
        ASSERT_NE(retry, nullptr);
        QTest::mouseClick(retry, Qt::LeftButton);
        texts = shown_texts();
        EXPECT_TRUE(window.state().searching);
        EXPECT_TRUE(texts.contains(QStringLiteral("Waiting for other devices to connect")));
        EXPECT_FALSE(texts.contains(not_running));
        EXPECT_EQ(spinner->isVisibleTo(&window), !known);
    }
}

// A device turned away while a pairing was under way is named (as peer text) beside that
// pairing, with advice that points at its row only while the row offers "Connect"; a request
// nobody here asked for that merely holds the place says nothing. After a decline, the notice
// says until when requests are turned away.
TEST_F(Binding, TheRequestsNoticeNamesTheDeviceTurnedAwayOrWhenThePauseEnds) {
    bind();
    up("c1", "Cafe");
    const auto notice_texts = [&] {
        settle();
        QStringList out;
        for (views::Notice *notice : binding->window().notices()->notices())
            for (auto *label : notice->findChildren<QLabel *>()) out << without_isolation(label->text());
        return out;
    };
    event(R"({"event":"pairing_requests","paused":false,"busy":true})");
    EXPECT_EQ(notice_texts(), QStringList());

    struct Case {
        const char *turned_away;
        QString title;
        bool listed;
    } cases[] = {
        {R"({"peer_id":"c1","name":"Cafe\u202e\n<b>x</b>"})",
         QStringLiteral("Cafe <b>x</b> asked to pair and was turned away"), true},
        {R"({"peer_id":"zz","name":"Elsewhere"})",
         QStringLiteral("Elsewhere asked to pair and was turned away"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.turned_away);
        event(std::string(R"({"event":"pairing_requests","paused":false,"busy":true,"turned_away":)") +
              c.turned_away + "}");
        const QStringList texts = notice_texts();
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[0], c.title);
        EXPECT_EQ(texts[1].contains(QStringLiteral("click “Connect” in its row")), c.listed);
        EXPECT_EQ(texts[1].contains(QStringLiteral("have its user click “Connect” again")), !c.listed);
    }
    // Closed, it stays closed while it would say the same; the pairing's end takes it away.
    QTest::mouseClick(button(binding->window().notices(), QStringLiteral("Close")), Qt::LeftButton);
    EXPECT_EQ(notice_texts(), QStringList());
    event(
        R"({"event":"pairing_requests","paused":false,"busy":false,"turned_away":{"peer_id":"zz","name":"Elsewhere"}})");
    EXPECT_EQ(notice_texts(), QStringList());
    event(
        R"({"event":"pairing_requests","paused":false,"busy":true,"turned_away":{"peer_id":"c1","name":"Cafe"}})");
    EXPECT_EQ(notice_texts().size(), 2);
    event(R"({"event":"pairing_requests","paused":false,"busy":false})");
    EXPECT_EQ(notice_texts(), QStringList());

    const QDateTime before = QDateTime::currentDateTime();
    event(R"({"event":"pairing_requests","paused":true,"busy":false,"resumes_in_ms":30000})");
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(state().notices.pairing_resumes);
    EXPECT_GE(*state().notices.pairing_resumes, before.addSecs(30));
    EXPECT_LE(*state().notices.pairing_resumes, after.addSecs(30));
    const QStringList texts = notice_texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("Pairing requests from other devices are paused"));
    // To the second, in whatever form the language writes the time of day.
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("You declined one, so requests that come before ")));
    EXPECT_TRUE(texts[1].contains(state().notices.pairing_resumes->time().toString(QStringLiteral("mm:ss"))))
        << texts[1].toStdString();
}

TEST_F(Binding, TransfersShowWithTheirPeerNamesAndCancelInTheCore) {
    bind();
    model::AppSettings next = model->settings();
    next.clipboard = true;
    model->updateSettings(next);
    EXPECT_FALSE(binding->window().transfers()->isVisibleTo(&binding->window()));
    up("p1", "Desk");
    event(
        R"({"event":"files_sending","transfer":4,"peer_id":"p1","name":"a.txt","items":1,"sent":5,"total":10})");
    event(
        R"({"event":"files_receiving","transfer":4,"peer_id":"zz","name":"b.txt","items":3,"received":0,"total_size":10})");
    const auto &transfers = state().transfers;
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].peer_name, QStringLiteral("Desk"));
    EXPECT_EQ(transfers[1].peer_name, QStringLiteral("The other device"));
    EXPECT_TRUE(binding->window().transfers()->isVisibleTo(&binding->window()));
    auto cards = binding->window().transfers()->cards();
    ASSERT_EQ(cards.size(), 2);
    QTest::mouseClick(button(cards[1], QStringLiteral("Cancel")), Qt::LeftButton);
    ASSERT_EQ(count("cancel_files"), 1);
    EXPECT_EQ(fake_core::calls().back().number, 4u);
}

TEST_F(Binding, GuideOpensOnAppearUntilAccessIsGrantedAndAChoiceIsStored) {
    struct Case {
        bool trusted;
        const char *settings;
        bool guide;
    };
    const Case cases[] = {
        {false, R"({"diagnostics":false})", true},
        {true, "{}", true},
        {true, R"({"diagnostics":false})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        ModelFixture fixture;
        fixture.trusted = c.trusted;
        fixture.seed(model::keys::settings, c.settings);
        fixture.make();
        app::MainWindowBinding bound(*fixture.model, nullptr);
        bound.present();
        EXPECT_EQ(bound.permissionGuide() != nullptr, c.guide);
        if (bound.permissionGuide()) {
            EXPECT_TRUE(bound.permissionGuide()->isVisible());
        }
    }
}

TEST_F(Binding, ClosingTheGuideStoresTheDiagnosticsChoiceOnce) {
    trusted = false;
    bind();
    binding->present();
    views::PermissionGuide *guide = binding->permissionGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(guide->diagnosticsToggle()->isChecked());
    // Access granted while the guide is open: the next reading turns the step green.
    trusted = true;
    QTRY_COMPARE_WITH_TIMEOUT(guide->doneButton()->text(), QStringLiteral("Get Started"), 3000);
    guide->diagnosticsToggle()->click();
    QTest::keyClick(guide, Qt::Key_Return);
    EXPECT_EQ(model->settings().diagnostics, std::optional<bool>(true));
    EXPECT_TRUE(defaults.values.value(model::keys::settings)
                    .toString()
                    .contains(QStringLiteral("\"diagnostics\":true")));
    // Reopening and closing with the same choice writes nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(binding->permissionGuide(), nullptr);
    binding->showPermissionGuide();
    EXPECT_TRUE(binding->permissionGuide()->diagnosticsToggle()->isChecked());
    const int writes = defaults.writes;
    binding->permissionGuide()->close();
    EXPECT_EQ(defaults.writes, writes);
}

TEST_F(Binding, AddDeviceSheetAddsTrimmedAndFollowsTheCoresReports) {
    bind();
    binding->present();
    binding->showAddDevice();
    views::AddDeviceSheet *sheet = binding->addDeviceSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    QTest::keyClicks(sheet->field(), QStringLiteral("  10.0.0.9\t"));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(model->settings().manualAddresses, std::vector<std::string>{"10.0.0.9"});
    EXPECT_EQ(texts("set_manual_addresses").back(), R"(["10.0.0.9"])");
    // The sheet stays while the address is looked for, the field empty for another.
    settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Done"));
    ASSERT_EQ(sheet->rows().size(), 1);
    auto description = [&] {
        settle();
        return without_isolation(
            sheet->rows()[0]->findChild<QLabel *>(QStringLiteral("description"))->text());
    };
    EXPECT_EQ(description(), QStringLiteral("Searching…"));
    // A name that does not resolve: said once, in the row that names it, and the sheet stays.
    event(
        R"({"event":"manual_addresses","addresses":[{"address":"10.0.0.9","status":"unresolved","error":"no such host"}]})");
    EXPECT_EQ(description(), QStringLiteral("Cannot resolve this name: no such host"));
    EXPECT_FALSE(sheet->problemLabel()->isVisibleTo(sheet));
    QTest::qWait(views::AddDeviceSheet::found_close_ms + 100);
    EXPECT_TRUE(sheet->isVisible());
    sheet->rows()[0]->removeButton()->click();
    settle();
    EXPECT_TRUE(model->settings().manualAddresses.empty());
    EXPECT_TRUE(sheet->rows().isEmpty());
    EXPECT_TRUE(sheet->isVisible());

    // An address that is found: shown, then the sheet closes by itself.
    QTest::keyClicks(sheet->field(), QStringLiteral("10.0.0.7"));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_FALSE(sheet->problemLabel()->isVisibleTo(sheet));
    event(
        R"({"event":"manual_addresses","addresses":[{"address":"10.0.0.7","status":"found","peer_id":"p","name":"Desk"}]})");
    EXPECT_EQ(description(), QStringLiteral("Found Desk"));
    EXPECT_TRUE(sheet->isVisible());
    const QPointer<views::AddDeviceSheet> open = sheet;
    QTest::qWait(views::AddDeviceSheet::found_close_ms + 300);
    EXPECT_TRUE(open.isNull() || !open->isVisible());
}
