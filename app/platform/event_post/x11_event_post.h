// Posting events through XTest. Keys are pressed and released as the records say, and
// nothing more: while keys are held the server's own repeat is paused (see
// x11/server_repeat.h), and a press of a key already held (a repeat record) reaches the
// window as one more press, by a release and a press, since the server drops a second
// press of a key that is down. What is held down is kept in a record on the server that
// an input guard, a small program of ours, releases when this program ends without
// releasing it (see x11/held_record.h and input_guard.h).
//
// XTest events carry no modifier flags: the keys down on the server decide what a key
// types with. So the modifiers an event's flags name (Shift, Control, Alt, Super, each of
// the side they name: a right Alt is AltGr where this keymap makes it that) are held down
// for it, each by a key pressed for that alone unless one doing the same is down already
// (never for a key's release, which types nothing), and that key goes up with the first
// event whose flags no longer name it, or when the driver is gone. A modifier held on the driving computer as
// control came over thus types as held there. Keys are those this computer's keymap makes the modifier
// (x11/key_roles.h): a Control is pressed as a Control here whatever this keymap has made of the Control
// key's place. This poster lets go only of what it pressed: a key this computer's user holds is never let go
// of, whatever a record says. Caps Lock is a lock, not a key held: its state changes only by its key's
// records.
//
// Nothing here waits for a server that has fallen behind (Connection::behind): wheel clicks
// are dropped then, a move is held back (only the latest one) and keys and buttons wait in
// Xlib's buffer, in order and after the move held back before them, until it has caught up.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/event_post/event_post.h"
#include "platform/event_post/wheel_budget.h"
#include "platform/x11/connection.h"
#include "platform/x11/held_record.h"
#include "platform/x11/server_repeat.h"

class QTimer;

namespace platform {

class X11EventPoster final : public EventPoster {
public:
    explicit X11EventPoster(x11::Connection &conn);
    ~X11EventPoster() override;
    X11EventPoster(const X11EventPoster &) = delete;
    X11EventPoster &operator=(const X11EventPoster &) = delete;
    bool ready() const override { return conn_.alive(); }
    bool post(const PostedEvent &event) override;
    void release_modifiers() override;
    const x11::ServerRepeat &server_repeat() const { return repeat_; }

private:
    void write_motion(Point p);
    void write_held_motion();
    void send_later();
    void click(int button, int times);
    void key(int keycode, bool down);
    void hold_key(int keycode);
    void let_go_of_key(int keycode);
    void match_modifiers(std::uint64_t flags, bool may_press = true);
    void hand_to_records(int keycode);
    std::optional<std::uint8_t> keycode_of(std::uint16_t code);
    bool held_by_someone_else(const std::array<char, 32> &keymap, int keycode);
    void flush();
    void press_button(int button, bool down);
    x11::Connection &conn_;
    x11::ServerRepeat repeat_;
    // What this poster pressed and has not released, with the window its guard watches and
    // the run's token.
    x11::HeldInput held_;
    // Of those, the key pressed only for each side's flag, and the sides (their flags) found
    // held by someone else when the flags asked for them.
    std::map<std::uint64_t, int> flag_keys_;
    std::uint64_t held_elsewhere_ = 0;
    // The keycode each key a record holds went down as: the keymap may change while it is down.
    std::map<std::uint16_t, std::uint8_t> pressed_as_;
    std::optional<Point> last_;
    std::optional<Point> held_motion_;  // the move held back while the server is behind
    std::unique_ptr<QTimer> retry_;     // sends what waits once the server has caught up
    WheelBudget wheel_;
    double pixel_rest_x_ = 0;
    double pixel_rest_y_ = 0;
};

}  // namespace platform
