// Input sharing wired into the model, on sim input facilities and a fake core: crossing
// into a placed peer drives it through the core, every way control ends lets go of the
// local desktop, and a peer's input is replayed and released.
#include <gtest/gtest.h>

#include "input_sim.h"
#include "model_test.h"
#include "platform/cursor/sim_cursor.h"
#include "platform/event_post/sim_event_post.h"
#include "platform/event_tap/sim_event_tap.h"
#include "platform/hotkeys/sim_hotkeys.h"
#include "platform/idle/sim_idle.h"
#include "platform/session/sim_session.h"

using namespace model;
namespace type = platform::event_type;

namespace {

// This computer: the sim displays' one screen of 1920x1080.
struct InputRig : ModelTest {
    platform::SimSession session;
    input_test::ManualClock time;
    platform::SimEventTap *tap = nullptr;
    platform::SimEventPoster *poster = nullptr;
    platform::SimCursor *cursor = nullptr;
    platform::SimHotkeys *hotkeys = nullptr;
    std::unique_ptr<input::InputSharing> sharing;

    void SetUp() override {
        ModelTest::SetUp();
        defaults.values.clear();  // the cases of a table start afresh
        place_peer_b_at(1920);
        input::InputSharing::Facilities f;
        auto t = std::make_unique<platform::SimEventTap>();
        auto p = std::make_unique<platform::SimEventPoster>();
        auto c = std::make_unique<platform::SimCursor>();
        auto k = std::make_unique<platform::SimHotkeys>();
        tap = t.get(), poster = p.get(), cursor = c.get(), hotkeys = k.get();
        cursor->position = platform::Point{1919, 500};
        f.tap = std::move(t);
        f.poster = std::move(p);
        f.cursor = std::move(c);
        f.monitor = std::make_unique<platform::SimMotionMonitor>();
        f.keys = std::move(k);
        f.idle = std::make_unique<platform::SimIdleTime>();
        f.monitors = [] { return std::vector<platform::Rect>{{0, 0, 1920, 1080}}; };
        sharing = std::make_unique<input::InputSharing>(std::move(f), time.clock());
    }
    void TearDown() override {
        model.reset();
        sharing.reset();
    }
    void make() {
        Platform p =
            model_platform([this] { return sharing->available(); }, QStringLiteral("a"), sharing.get());
        p.session = &session;
        model = std::make_unique<AppModel>(p);
    }
    void connect_b() {
        event(R"({"event":"connected","peer":{"id":"b","name":"B","address":"10.0.0.2","port":42421}})");
    }
    void push_right() {
        for (int i = 0; i < 4 && !sharing->bridge().capturing(); ++i) {
            platform::TapEvent e;
            e.type = type::mouse_moved;
            e.delta_x = 10;
            tap->feed(e);
            time.advance(0.05);
        }
        time.advance(0.2);
    }
    bool feed_key(std::uint32_t t, std::uint16_t code) {
        platform::TapEvent e;
        e.type = t;
        e.key_code = code;
        return tap->feed(e);
    }
    void replay(std::uint32_t kind, std::uint32_t code) {
        QxInputEvent r{};
        r.kind = kind;
        r.code = code;
        model->core_bridge_received_input(r);
    }
};

}  // namespace

TEST_F(InputRig, StartUpRegistersTheShortcutsAndABlockedOneIsReported) {
    make();
    EXPECT_EQ(hotkeys->keys.size(), 5u);  // four arrows with the chord, and the lock key
    EXPECT_FALSE(model->switchHotkeysBlocked());
    // The shortcut toward a connected peer drives it.
    connect_b();
    const auto chord = input::chord_mask(input::SwitchModifiers::controlAltShift);
    ASSERT_TRUE(hotkeys->press(0x7C, chord));  // right arrow
    EXPECT_EQ(model->controlledPeerID(), std::optional<std::string>("b"));
    model->stopControlling();
    EXPECT_EQ(sharing->bridge().switchModifiers, input::SwitchModifiers::controlAltShift);

    AppSettings next = model->settings();
    next.switchModifiers = SwitchModifiers::controlAlt;
    next.switchDelay = 0.4;
    model->updateSettings(next);
    EXPECT_EQ(sharing->bridge().switchModifiers, input::SwitchModifiers::controlAlt);
    EXPECT_DOUBLE_EQ(sharing->bridge().switchDelay, 0.4);

    // Another program holds one of the combinations.
    for (const auto &[ref, k] : hotkeys->keys) hotkeys->taken.insert({k.mac_code, k.modifiers});
    next.switchHotkeys = false;  // the lock key alone, which is taken now
    model->updateSettings(next);
    EXPECT_TRUE(model->switchHotkeysBlocked());

    model->shutdown();
    EXPECT_TRUE(hotkeys->keys.empty());
}

TEST_F(InputRig, PushingThroughThePlacedEdgeDrivesThePeerThroughTheCore) {
    make();
    EXPECT_FALSE(tap->installed());  // nobody connected: nothing to watch
    connect_b();
    ASSERT_TRUE(tap->installed());
    push_right();
    ASSERT_TRUE(sharing->bridge().capturing());
    EXPECT_TRUE(tap->capturing);  // local input grabbed
    EXPECT_EQ(model->controlledPeerID(), std::optional<std::string>("b"));
    ASSERT_EQ(count("set_input_target"), 1);
    EXPECT_GE(count("send_input"), 1);
    const int sent = count("send_input");
    EXPECT_FALSE(feed_key(type::key_down, 0x00));  // 'a' goes to b, not to local windows
    EXPECT_EQ(count("send_input"), sent + 1);

    // A core that refuses input leaves the notice line.
    fake_core::state().answer = false;
    feed_key(type::key_up, 0x00);
    EXPECT_TRUE(model->lastError().has_value());
    fake_core::state().answer = true;

    // The per-peer tuning reaches the bridge.
    AppSettings next = model->settings();
    next.peerInput["b"] = PeerInput{2.0, 1.0, true};
    model->updateSettings(next);
    EXPECT_EQ(sharing->bridge().inputFor("b"), (input::PeerInput{2.0, 1.0, true}));
    EXPECT_EQ(sharing->bridge().inputFor("c"), input::PeerInput{});
}

// Each way control ends lets go: grabs released, the cursor shown, the core's input reset.
TEST_F(InputRig, EveryWayControlEndsReleasesTheDesktop) {
    struct Case {
        const char *name;
        std::function<void(InputRig &)> end;
    };
    const Case cases[] = {
        {"peer gone",
         [](InputRig &r) { r.event(R"({"event":"disconnected","peer_id":"b","reason":"peer_closed"})"); }},
        {"core stopped", [](InputRig &r) { r.event(R"({"event":"stopped"})"); }},
        {"sharing off",
         [](InputRig &r) {
             AppSettings s = r.model->settings();
             s.sharing = false;
             r.model->updateSettings(s);
         }},
        {"grab lost",
         [](InputRig &r) {
             platform::TapEvent e;
             e.type = type::tap_disabled_by_timeout;
             r.tap->feed(e);
         }},
        {"control revoked",
         [](InputRig &r) { r.event(R"({"event":"control_revoked","peer_id":"b","reason":"revoked"})"); }},
        {"stop controlling", [](InputRig &r) { r.model->stopControlling(); }},
        {"shortcut toward home",
         [](InputRig &r) {
             // The keyboard is grabbed, so the chord and arrow arrive through the tap.
             namespace flag = platform::event_flags;
             platform::TapEvent e;
             e.type = type::key_down;
             e.key_code = 0x7B;  // left arrow
             e.flags = flag::control | flag::alt | flag::shift | flag::super;
             r.tap->feed(e);
         }},
        {"shutdown", [](InputRig &r) { r.model->shutdown(); }},
        // What is typed into the locker or another user's session stays here.
        {"screen locked", [](InputRig &r) { r.session.lock(); }},
        {"session given to another user", [](InputRig &r) { r.session.resign(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make();
        connect_b();
        push_right();
        ASSERT_TRUE(sharing->bridge().capturing());
        ASSERT_TRUE(cursor->hidden);
        c.end(*this);
        time.run_pending();
        EXPECT_FALSE(sharing->bridge().capturing());
        EXPECT_FALSE(tap->capturing);
        EXPECT_FALSE(cursor->hidden);
        EXPECT_EQ(model->controlledPeerID(), std::nullopt);
        EXPECT_EQ(count("reset_input"), 1);
    }
}

TEST_F(InputRig, PeerInputIsReplayedAndReleasedWhenDrivingEnds) {
    make();
    connect_b();
    event(R"({"event":"remote_control_started","peer_id":"b"})");
    replay(5, 0x04);  // 'a' down
    replay(2, 1);     // left button down
    EXPECT_EQ(sharing->player().held_keys().size(), 1u);
    EXPECT_EQ(sharing->player().held_buttons().size(), 1u);

    // Sharing off: only releases are still replayed, and what is held is let go.
    AppSettings off = model->settings();
    off.sharing = false;
    model->updateSettings(off);
    EXPECT_TRUE(sharing->player().held_keys().empty());
    EXPECT_TRUE(sharing->player().held_buttons().empty());
    const std::size_t posted = poster->posted.size();
    replay(5, 0x04);
    EXPECT_EQ(poster->posted.size(), posted);
    replay(6, 0x04);
    EXPECT_EQ(poster->posted.size(), posted + 1);

    AppSettings on = off;
    on.sharing = true;
    model->updateSettings(on);
    replay(5, 0x05);
    EXPECT_EQ(sharing->player().held_keys().size(), 1u);
    event(R"({"event":"stopped"})");
    EXPECT_TRUE(sharing->player().held_keys().empty());

    // After shutdown nothing is replayed.
    model->shutdown();
    const std::size_t after = poster->posted.size();
    replay(5, 0x04);
    EXPECT_EQ(poster->posted.size(), after);
}

// Another user's session in front: what the peer held here is let go, the peer is refused
// control before the core stops (freeing the ports), and nothing it still sends is played,
// not even before the core has gone. In front again, the core starts with the pairings.
TEST_F(InputRig, ASessionInTheBackgroundIsNeverDrivenAndGivesTheCoreUp) {
    defaults.values.insert(keys::trustedPeers, QStringLiteral(R"([{"peer_id":"b","fingerprint":")") +
                                                   QString(64, QLatin1Char('a')) + QStringLiteral(R"("}])"));
    make();
    connect_b();
    event(R"({"event":"remote_control_started","peer_id":"b"})");
    replay(5, 0x04);
    ASSERT_EQ(sharing->player().held_keys().size(), 1u);
    fake_core::reset();

    session.resign();
    EXPECT_TRUE(model->inBackground());
    EXPECT_TRUE(sharing->player().held_keys().empty());
    const std::vector<std::string> calls = fake_core::call_names();
    const auto refused = std::find(calls.begin(), calls.end(), "set_remote_control_allowed");
    ASSERT_NE(refused, calls.end());
    EXPECT_FALSE(fake_core::calls()[std::size_t(refused - calls.begin())].flag);
    EXPECT_LT(refused, std::find(calls.begin(), calls.end(), "destroy"));
    EXPECT_EQ(count("destroy"), 1);
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::stopped);
    EXPECT_TRUE(model->sessions().empty());
    const std::size_t posted = poster->posted.size();
    replay(5, 0x05);  // a record the relay held when the core went
    replay(2, 1);
    EXPECT_EQ(poster->posted.size(), posted);
    // A retry (the main window's) starts nothing while another session is in front.
    model->startCore();
    EXPECT_EQ(count("create"), 0);

    session.bring_back();
    EXPECT_FALSE(model->inBackground());
    EXPECT_EQ(count("create"), 1);
    EXPECT_NE(fake_core::state().last_config->find(R"("peer_id":"b")"), std::string::npos);
    EXPECT_EQ(model->trustedPeers().count("b"), 1u);
    connect_b();
    event(R"({"event":"remote_control_started","peer_id":"b"})");
    replay(5, 0x05);
    EXPECT_EQ(poster->posted.size(), posted + 1);
}

TEST_F(InputRig, WithoutTheXDisplayTheModelRunsOnWithoutInputSharing) {
    sharing = std::make_unique<input::InputSharing>(input::InputSharing::refusing(), time.clock());
    make();
    EXPECT_FALSE(model->hasInputAccess());
    connect_b();
    EXPECT_TRUE(model->switchHotkeysBlocked());
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::starting);
}
