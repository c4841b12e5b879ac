#include "input/input_sharing.h"

#include "input/log.h"
#include "platform/cursor/sim_cursor.h"
#include "platform/cursor/x11_cursor.h"
#include "platform/event_post/sim_event_post.h"
#include "platform/event_post/x11_event_post.h"
#include "platform/event_tap/sim_event_tap.h"
#include "platform/event_tap/x11_event_tap.h"
#include "platform/fullscreen/sim_fullscreen.h"
#include "platform/fullscreen/x11_fullscreen.h"
#include "platform/hotkeys/sim_hotkeys.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "platform/idle/sim_idle.h"
#include "platform/idle/x11_idle.h"
#include "platform/x11/connection.h"

namespace input {
namespace {

std::unique_ptr<platform::x11::Connection> open(const char *display, std::string &error,
                                                std::string &missing) {
    auto conn = platform::x11::Connection::open(display, error, &missing);
    if (!conn) qCWarning(input_log, "no input sharing: %s", error.c_str());
    return conn;
}

InputSharing::Facilities x11_facilities(platform::x11::Connection &conn) {
    InputSharing::Facilities f;
    f.tap = std::make_unique<platform::X11EventTap>(conn);
    f.poster = std::make_unique<platform::X11EventPoster>(conn);
    f.cursor = std::make_unique<platform::X11Cursor>(conn);
    f.monitor = std::make_unique<platform::X11MotionMonitor>(conn);
    f.keys = std::make_unique<platform::X11Hotkeys>(conn);
    f.idle = std::make_unique<platform::X11IdleTime>(conn);
    f.fullscreen = std::make_unique<platform::X11FullscreenWatch>(conn);
    f.monitors = [&conn] { return conn.monitors(); };
    return f;
}

}  // namespace

InputSharing::Facilities InputSharing::refusing() {
    Facilities f;
    auto tap = std::make_unique<platform::SimEventTap>();
    tap->allow_install = false;
    tap->allow_grab = false;
    f.tap = std::move(tap);
    auto poster = std::make_unique<platform::SimEventPoster>();
    poster->available = false;
    f.poster = std::move(poster);
    auto cursor = std::make_unique<platform::SimCursor>();
    cursor->position.reset();
    cursor->hide_works = false;
    f.cursor = std::move(cursor);
    auto monitor = std::make_unique<platform::SimMotionMonitor>();
    monitor->allow = false;
    f.monitor = std::move(monitor);
    auto keys = std::make_unique<platform::SimHotkeys>();
    keys->refuse_all = true;
    f.keys = std::move(keys);
    auto idle = std::make_unique<platform::SimIdleTime>();
    idle->seconds.reset();
    f.idle = std::move(idle);
    f.monitors = [] { return std::vector<platform::Rect>{}; };
    f.available = false;
    return f;
}

InputSharing::Opened InputSharing::open_display(const char *display) {
    Opened o;
    o.conn = open(display, o.error, o.missing_extension);
    // Without a display the stand-ins refuse everything and the rest of the program runs on.
    o.facilities = o.conn ? x11_facilities(*o.conn) : refusing();
    return o;
}

InputSharing::InputSharing(const char *display, Clock clock)
    : InputSharing(open_display(display), std::move(clock)) {}

InputSharing::InputSharing(Facilities facilities, Clock clock)
    : InputSharing(Opened{nullptr, {}, {}, std::move(facilities)}, std::move(clock)) {}

InputSharing::InputSharing(Opened o, Clock clock)
    : conn_(std::move(o.conn)),
      error_(std::move(o.error)),
      missing_extension_(std::move(o.missing_extension)),
      facilities_(std::move(o.facilities)),
      visibility_(*facilities_.cursor),
      bridge_({*facilities_.tap, *facilities_.cursor, secure_, visibility_}, clock),
      player_(
          *facilities_.poster,
          {[this] { return facilities_.cursor->location(); }, clock.now_ns, clock.uptime,
           [this] { return facilities_.monitors ? facilities_.monitors() : std::vector<platform::Rect>{}; },
           0.5}),
      hider_(visibility_, *facilities_.monitor, *facilities_.cursor, clock),
      hotkeys_(*facilities_.keys) {
    if (!facilities_.fullscreen) facilities_.fullscreen = std::make_unique<platform::SimFullscreenWatch>();
    wire();
    if (conn_) {
        conn_->on_lost("input", [this](const std::string &why) {
            error_ = why;
            qCWarning(input_log, "input sharing stops: %s", why.c_str());
            emit lost(why);
        });
    }
}

// The components' closures, set once: they call each other or report through this
// object's signals. The components are members, so the closures may hold this plainly.
void InputSharing::wire() {
    bridge_.send = [this](const QxInputEvent &record) { emit captured(record); };
    bridge_.didChangeTarget = [this](const std::optional<std::string> &peer_id) {
        emit targetChanged(peer_id);
    };
    bridge_.inputFor = [this](const std::string &peer_id) {
        auto it = peerInputs_.find(peer_id);
        return it != peerInputs_.end() ? it->second : PeerInput{};
    };
    bridge_.willEnter = [this] {
        hider_.reveal();
        emit entering();
    };
    // X11 has no secure input, so nothing ever refuses a crossing for it.
    bridge_.secureInputRefused = [](const std::optional<std::string> &) {};
    bridge_.togglePointerLock = [this] { emit pointerLockToggled(); };
    player_.pointerLockChanged = [this](bool held) { emit pointerHeldHere(held); };
    hotkeys_.pressed = [this](arrangement::Side side) { bridge_.jump_from_here(side); };
    hotkeys_.togglePointerLock = [this] { emit pointerLockToggled(); };
}

InputSharing::~InputSharing() {
    if (conn_) conn_->on_lost("input", nullptr);
}

bool InputSharing::available() const { return conn_ ? conn_->alive() : facilities_.available; }

std::vector<platform::Rect> InputSharing::screen_pixels() {
    if (!conn_ || !conn_->alive()) return {};
    conn_->refresh_monitors();
    conn_->schedule_drain();
    return conn_->monitors();
}

bool InputSharing::keyboard_held_elsewhere() { return conn_ && conn_->keyboard_held_elsewhere(); }

void InputSharing::set_crossing(double switch_delay, bool corner_guard) {
    bridge_.switchDelay = switch_delay;
    bridge_.cornerGuard = corner_guard;
    bridge_.restart_push();
}

bool InputSharing::set_shortcuts(std::optional<SwitchModifiers> chord, bool lock_toggle) {
    const bool registered = hotkeys_.register_hotkeys(chord, lock_toggle);
    bridge_.switchModifiers = chord;
    return registered;
}

void InputSharing::set_peer_inputs(std::map<std::string, PeerInput> inputs) {
    peerInputs_ = std::move(inputs);
}

void InputSharing::set_crossing_locked(bool locked) { bridge_.crossingLocked = locked; }

void InputSharing::set_fullscreen_blocked(bool blocked) { bridge_.fullscreenBlocked = blocked; }

bool InputSharing::set_arrangement(const arrangement::World &world, const std::set<std::string> &connected) {
    return bridge_.set_arrangement(world, connected);
}

void InputSharing::set_pointer_held(bool held, const std::string &peer) {
    bridge_.set_pointer_held(held, peer);
}

void InputSharing::jump_from_here(arrangement::Side side) { bridge_.jump_from_here(side); }

void InputSharing::stop_capturing() { bridge_.stop_capturing(); }

void InputSharing::control_taken_over() {
    if (bridge_.capturing()) bridge_.end_capture(std::nullopt);
}

void InputSharing::stop() { bridge_.stop(); }

void InputSharing::play(const QxInputEvent &record) { player_.play(record); }

void InputSharing::set_driven(bool driven) { player_.set_driven(driven); }

void InputSharing::release_all() { player_.release_all(); }

void InputSharing::reveal_cursor() { hider_.reveal(); }

void InputSharing::hide_cursor_until_local_motion() { hider_.hideUntilLocalMotion(); }

void InputSharing::peer_took_control() {
    hider_.reveal();
    bridge_.forget_crossing();
}

void InputSharing::unregister_shortcuts() { hotkeys_.unregister(); }

}  // namespace input
