// The input-sharing components with their platform facilities, made once per process:
// the X11 backends when the X display can be reached, otherwise stand-ins that refuse
// everything, so the rest of the program runs on without input sharing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class InputSharing {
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
    ~InputSharing();
    InputSharing(const InputSharing &) = delete;
    InputSharing &operator=(const InputSharing &) = delete;

    // Whether the X display answers; the reason when it does not.
    bool available() const;
    const std::string &error() const { return error_; }
    // Called once, on the main thread, when the X server went away.
    std::function<void(const std::string &)> lost;

    platform::IdleTime &idle() { return *facilities_.idle; }
    platform::FullscreenWatch &fullscreen() { return *facilities_.fullscreen; }

private:
    struct Opened {
        std::unique_ptr<platform::x11::Connection> conn;
        std::string error;
        Facilities facilities;
    };
    static Opened open_display(const char *display);
    InputSharing(Opened opened, Clock clock);

    std::unique_ptr<platform::x11::Connection> conn_;
    std::string error_;
    Facilities facilities_;
    platform::NoSecureInput secure_;

public:
    PointerVisibility visibility;
    InputBridge bridge;
    InputPlayer player;
    CursorHider hider;
    SwitchHotkeys hotkeys;
};

}  // namespace input
