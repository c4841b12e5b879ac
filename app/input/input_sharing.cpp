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

std::unique_ptr<platform::x11::Connection> open(const char *display, std::string &error) {
    auto conn = platform::x11::Connection::open(display, error);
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
    o.conn = open(display, o.error);
    // Without a display the stand-ins refuse everything and the rest of the program runs on.
    o.facilities = o.conn ? x11_facilities(*o.conn) : refusing();
    return o;
}

InputSharing::InputSharing(const char *display, Clock clock)
    : InputSharing(open_display(display), std::move(clock)) {}

InputSharing::InputSharing(Facilities facilities, Clock clock)
    : InputSharing(Opened{nullptr, {}, std::move(facilities)}, std::move(clock)) {}

InputSharing::InputSharing(Opened o, Clock clock)
    : conn_(std::move(o.conn)),
      error_(std::move(o.error)),
      facilities_(std::move(o.facilities)),
      visibility(*facilities_.cursor),
      bridge({*facilities_.tap, *facilities_.cursor, secure_, visibility}, clock),
      player(
          *facilities_.poster,
          {[this] { return facilities_.cursor->location(); }, clock.now_ns, clock.uptime,
           [this] { return facilities_.monitors ? facilities_.monitors() : std::vector<platform::Rect>{}; },
           0.5}),
      hider(visibility, *facilities_.monitor, *facilities_.cursor, clock),
      hotkeys(*facilities_.keys) {
    if (!facilities_.fullscreen) facilities_.fullscreen = std::make_unique<platform::SimFullscreenWatch>();
    if (conn_) {
        conn_->on_lost("input", [this](const std::string &why) {
            error_ = why;
            qCWarning(input_log, "input sharing stops: %s", why.c_str());
            if (lost) lost(why);
        });
    }
}

InputSharing::~InputSharing() {
    if (conn_) conn_->on_lost("input", nullptr);
}

bool InputSharing::available() const { return conn_ ? conn_->alive() : facilities_.available; }

}  // namespace input
