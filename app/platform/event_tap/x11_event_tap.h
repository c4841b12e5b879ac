// The event tap and motion monitor over XInput2 raw events; capturing grabs the
// pointer and keyboard on the root window. Keys are told by what the keymap makes of them
// (x11/key_roles.h). Keys pressed while capturing and still held when it ends repeat into
// none of this computer's windows (x11/stale_keys.h).
#pragma once

#include <bitset>
#include <memory>

#include "platform/cursor/cursor.h"
#include "platform/event_tap/event_tap.h"
#include "platform/x11/connection.h"
#include "platform/x11/stale_keys.h"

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
    void note_key(const TapEvent &e);
    x11::Connection &conn_;
    Handler handler_;
    bool capturing_ = false;
    std::bitset<256> pressed_capturing_;  // X keycodes pressed while capturing, not yet released
    std::unique_ptr<x11::StaleKeys> stale_;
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
