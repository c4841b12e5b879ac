#include "input/input_sharing.h"

#include "input/log.h"
#include "platform/cursor/sim_cursor.h"
#include "platform/cursor/x11_cursor.h"
#include "platform/event_post/sim_event_post.h"
#include "platform/event_post/x11_event_post.h"
#include "platform/event_tap/sim_event_tap.h"
#include "platform/event_tap/x11_event_tap.h"
#include "platform/hotkeys/sim_hotkeys.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "platform/idle/sim_idle.h"
#include "platform/idle/x11_idle.h"
#include "platform/x11/connection.h"

namespace input {
namespace {

std::unique_ptr<platform::x11::Connection> open(const char *display, std::string &error) {
    auto conn = platform::x11::Connection::open(display, error);
    if (!conn) qCWarning(lcInput, "no input sharing: %s", error.c_str());
    return conn;
}

} // namespace

InputSharing::InputSharing(const char *display, Clock clock)
    : conn_(open(display, error_)),
      tap_(conn_ ? std::unique_ptr<platform::EventTap>(std::make_unique<platform::X11EventTap>(*conn_))
                 : [] {
                       // Without a display the stand-ins refuse: no tap, nothing posted, no hot key.
                       auto t = std::make_unique<platform::SimEventTap>();
                       t->allow_install = false;
                       t->allow_grab = false;
                       return std::unique_ptr<platform::EventTap>(std::move(t));
                   }()),
      poster_(conn_ ? std::unique_ptr<platform::EventPoster>(std::make_unique<platform::X11EventPoster>(*conn_))
                    : [] {
                          auto p = std::make_unique<platform::SimEventPoster>();
                          p->available = false;
                          return std::unique_ptr<platform::EventPoster>(std::move(p));
                      }()),
      cursor_(conn_ ? std::unique_ptr<platform::Cursor>(std::make_unique<platform::X11Cursor>(*conn_))
                    : [] {
                          auto c = std::make_unique<platform::SimCursor>();
                          c->position.reset();
                          c->hide_works = false;
                          return std::unique_ptr<platform::Cursor>(std::move(c));
                      }()),
      monitor_(conn_ ? std::unique_ptr<platform::MotionMonitor>(std::make_unique<platform::X11MotionMonitor>(*conn_))
                     : [] {
                           auto m = std::make_unique<platform::SimMotionMonitor>();
                           m->allow = false;
                           return std::unique_ptr<platform::MotionMonitor>(std::move(m));
                       }()),
      keys_(conn_ ? std::unique_ptr<platform::HotKeys>(std::make_unique<platform::X11HotKeys>(*conn_))
                  : [] {
                        auto k = std::make_unique<platform::SimHotKeys>();
                        k->refuse_all = true;
                        return std::unique_ptr<platform::HotKeys>(std::move(k));
                    }()),
      idle_(conn_ ? std::unique_ptr<platform::IdleTime>(std::make_unique<platform::X11IdleTime>(*conn_))
                  : [] {
                        auto i = std::make_unique<platform::SimIdleTime>();
                        i->seconds.reset();
                        return std::unique_ptr<platform::IdleTime>(std::move(i));
                    }()),
      visibility(*cursor_),
      bridge({*tap_, *cursor_, secure_, visibility}, clock),
      player(*poster_, {[this] { return cursor_->location(); }, clock.now_ns, clock.uptime,
                        [this] {
                            return conn_ ? conn_->monitors() : std::vector<platform::Rect>{};
                        },
                        0.5}),
      hider(visibility, *monitor_, *cursor_, clock),
      hotkeys(*keys_) {
    if (conn_) {
        conn_->on_lost("input", [this](const std::string &why) {
            error_ = why;
            qCWarning(lcInput, "input sharing stops: %s", why.c_str());
            if (lost) lost(why);
        });
    }
}

InputSharing::~InputSharing() {
    if (conn_) conn_->on_lost("input", nullptr);
}

bool InputSharing::available() const { return conn_ && conn_->alive(); }

} // namespace input
