// The event tap and motion monitor over XInput2 raw events; capturing grabs the
// pointer and keyboard on the root window.
#pragma once

#include "platform/cursor/cursor.h"
#include "platform/event_tap/event_tap.h"
#include "platform/x11/connection.h"

namespace platform {

class X11EventTap final : public EventTap {
public:
    explicit X11EventTap(x11::Connection &conn) : conn_(conn) {}
    ~X11EventTap() override;
    bool install(Handler handler) override;
    void remove() override;
    bool installed() const override { return handler_ && conn_.alive(); }
    bool set_capturing(bool on) override;
    std::uint64_t flags_state() override { return conn_.flags(); }
    std::set<std::uint16_t> keys_down() override;
    std::uint32_t pressed_mouse_buttons() override { return conn_.pressed_buttons(); }

private:
    void release_held_keys();
    x11::Connection &conn_;
    Handler handler_;
};

class X11MotionMonitor final : public MotionMonitor {
public:
    explicit X11MotionMonitor(x11::Connection &conn) : conn_(conn) {}
    ~X11MotionMonitor() override { stop(); }
    bool start(std::function<void(const TapEvent &)> handler) override;
    void stop() override;

private:
    x11::Connection &conn_;
    bool started_ = false;
};

}  // namespace platform
