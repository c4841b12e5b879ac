// The input-sharing components with their platform facilities, made once per process:
// the X11 backends when the X display can be reached, otherwise stand-ins that refuse
// everything, so the rest of the program runs on without input sharing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "input/cursor_hider.h"
#include "input/input_bridge.h"
#include "input/input_player.h"
#include "input/switch_hotkeys.h"
#include "platform/cursor/cursor.h"
#include "platform/event_post/event_post.h"
#include "platform/event_tap/event_tap.h"
#include "platform/fullscreen/fullscreen.h"
#include "platform/hotkeys/hotkeys.h"
#include "platform/idle/idle.h"
#include "platform/secure_input/secure_input.h"

namespace platform::x11 {
class Connection;
}

namespace input {

// The components (capture and crossing, replay, cursor hiding, switch shortcuts) wired to
// each other, behind the few operations the model needs. What they report to the model
// comes as signals, on the main thread, while the operation or event that caused it runs.
class InputSharing : public QObject {
    Q_OBJECT
public:
    // The platform facilities the components run on.
    struct Facilities {
        std::unique_ptr<platform::EventTap> tap;
        std::unique_ptr<platform::EventPoster> poster;
        std::unique_ptr<platform::Cursor> cursor;
        std::unique_ptr<platform::MotionMonitor> monitor;
        std::unique_ptr<platform::Hotkeys> keys;
        std::unique_ptr<platform::IdleTime> idle;
        // None: nothing is ever in front in full screen.
        std::unique_ptr<platform::FullscreenWatch> fullscreen;
        std::function<std::vector<platform::Rect>()> monitors;
        bool available = true;
    };
    // Stand-ins that refuse everything: no tap, nothing posted, no hot key.
    static Facilities refusing();

    // Opens the display named (nullptr: $DISPLAY).
    explicit InputSharing(const char *display = nullptr, Clock clock = system_clock());
    // Runs on the facilities given (tests pass sim backends).
    explicit InputSharing(Facilities facilities, Clock clock = system_clock());
    ~InputSharing() override;
    InputSharing(const InputSharing &) = delete;
    InputSharing &operator=(const InputSharing &) = delete;

    // Whether the X display answers; the reason when it does not.
    bool available() const;
    const std::string &error() const { return error_; }
    // The extension the X server lacks when that is why input sharing is unavailable
    // ("XTEST", "XInput 2.2", ...); empty otherwise.
    const std::string &missing_extension() const { return missing_extension_; }

    // The facilities presence and the full-screen monitor watch, on the same display.
    platform::IdleTime &idle() { return *facilities_.idle; }
    platform::FullscreenWatch &fullscreen() { return *facilities_.fullscreen; }
    // The X screen's monitors in its pixels, as input is, read afresh (one round trip);
    // none without the display.
    std::vector<platform::Rect> screen_pixels();

    // Settings in force. The crossing's delay and corner guard (a push under way starts
    // again); the switch shortcuts' chord (none: no arrows) and the pointer-lock toggle,
    // true when every one asked for was registered; each peer's pointer tuning.
    void set_crossing(double switch_delay, bool corner_guard);
    bool set_shortcuts(std::optional<SwitchModifiers> chord, bool lock_toggle);
    void set_peer_inputs(std::map<std::string, PeerInput> inputs);
    // No edge crossing: the user locked the pointer here, or a window is in full screen.
    void set_crossing_locked(bool locked);
    void set_fullscreen_blocked(bool blocked);

    // Capture of this computer's input for a peer.
    bool set_arrangement(const arrangement::World &world, const std::set<std::string> &connected);
    void set_pointer_held(bool held, const std::string &peer);
    void jump_from_here(arrangement::Side side);
    // The pointer comes home, where it left.
    void stop_capturing();
    // Another controller took the driven peer over: capture ends and the cursor stays
    // where the new controller puts it.
    void control_taken_over();
    // Capture ends and edges are no longer watched.
    void stop();
    bool capturing() const { return bridge_.capturing(); }
    // Whether another program holds this computer's keyboard now, as a screen locker does.
    bool keyboard_held_elsewhere();

    // A peer's input replayed here.
    void play(const QxInputEvent &record);
    void set_driven(bool driven);
    void release_all();

    // The cursor.
    void reveal_cursor();
    void hide_cursor_until_local_motion();
    // A peer started driving this computer: the cursor shows and no crossing is pending.
    void peer_took_control();

    void unregister_shortcuts();

    // The components' state, read only.
    const InputBridge &bridge() const { return bridge_; }
    const InputPlayer &player() const { return player_; }
    const CursorHider &hider() const { return hider_; }

signals:
    // An input record captured for the driven peer.
    void captured(const QxInputEvent &record);
    // The peer this computer drives changed (none: driving ended).
    void targetChanged(const std::optional<std::string> &peer_id);
    // The pointer is about to go over to a peer (the cursor was revealed already).
    void entering();
    // The user's pointer-lock shortcut.
    void pointerLockToggled();
    // An application here started or stopped holding the pointer while a peer drives.
    void pointerHeldHere(bool held);
    // Once, when the X server went away.
    void lost(const std::string &why);

private:
    struct Opened {
        std::unique_ptr<platform::x11::Connection> conn;
        std::string error;
        std::string missing_extension;
        Facilities facilities;
    };
    static Opened open_display(const char *display);
    InputSharing(Opened opened, Clock clock);
    void wire();

    std::unique_ptr<platform::x11::Connection> conn_;
    std::string error_;
    std::string missing_extension_;
    Facilities facilities_;
    platform::NoSecureInput secure_;
    std::map<std::string, PeerInput> peerInputs_;
    PointerVisibility visibility_;
    InputBridge bridge_;
    InputPlayer player_;
    CursorHider hider_;
    SwitchHotkeys hotkeys_;
};

}  // namespace input
