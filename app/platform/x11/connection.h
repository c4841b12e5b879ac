// One Xlib connection shared by the X11 backends, driven from the Qt main thread: its
// socket sits in a QSocketNotifier, nothing waits for input, and losing the server is
// an error the program survives (every backend then answers that it cannot).
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_tap/event_tap.h"
#include "platform/types.h"

typedef struct _XDisplay Display;
union _XEvent;
class QSocketNotifier;

namespace platform::x11 {

class Grabs;
class KeyRoles;

class Connection {
public:
    // Opens the display named (nullptr: $DISPLAY); none with the reason in `error`. When the
    // X server answers but lacks an extension input sharing needs, `missing` (if given) is
    // set to that extension's name as people know it ("XTEST", "XInput 2.2", ...).
    static std::unique_ptr<Connection> open(const char *name, std::string &error,
                                            std::string *missing = nullptr);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Display *display() const { return dpy_; }
    unsigned long root() const { return root_; }
    bool alive() const { return alive_; }
    const std::string &error() const { return error_; }
    // Called once each, on the main thread, when the server went away.
    void on_lost(const std::string &name, std::function<void(const std::string &)> handler);

    // Points = X pixels / scale.
    double scale = 1;

    // Raw input of every device, as tap events. Listeners by name; selecting raw
    // events only while someone listens.
    void listen(const std::string &name, std::function<void(const TapEvent &)> listener);
    void unlisten(const std::string &name);
    // Core events (key presses of hot keys, screen changes) go to these.
    void on_event(const std::string &name, std::function<void(_XEvent &)> handler);

    // The backend posts events through XTest; the raw events they cause are passed
    // over as synthetic by matching them against this short record.
    enum class Posted { motion, button_press, button_release, key_press, key_release };
    void note_posted(Posted kind, int detail);

    // Runs requests and answers the first X error code they caused (0: none). Waits
    // for the server's answer (one round trip).
    int checked(const std::function<void()> &requests);

    // Modifier flags as tracked from the user's (non-synthetic) raw input.
    std::uint64_t flags() const { return flags_; }
    // The buttons the pointer holds now, as the server says (one round trip). The buttons
    // tracked from raw input are set to them; they are read again whenever listening starts.
    std::uint32_t pressed_buttons();
    // True from a successful grab() until ungrab(), another program taking the keyboard
    // and pointer, or the server going away; the grabs are put down meanwhile while
    // nobody touches this computer (grabs.h).
    bool grabbed() const { return grabbed_; }
    // Takes the pointer and keyboard from every window (false when another program
    // holds them) and gives them back.
    bool grab();
    void ungrab();
    // Called on the main thread when another program (a screen locker) took the keyboard
    // and pointer while they were grabbed; the grab has ended by then, and raw input that
    // came after is handed on only once the handlers have run.
    void on_taken(const std::string &name, std::function<void()> handler);
    // Whether another program holds the keyboard now, as a screen locker does (one round
    // trip).
    bool keyboard_held_elsewhere();

    int xi_opcode() const { return xi_opcode_; }
    int rr_event_base() const { return rr_event_base_; }
    std::optional<Point> pointer();
    // The monitors in points, origin at the top-left of the primary one.
    const std::vector<Rect> &monitors() const { return monitors_; }
    void refresh_monitors();
    Point to_points(double x_px, double y_px) const;
    void to_pixels(Point p, int &x_px, int &y_px) const;
    void flush();
    // Whether the server is behind this connection: more of its requests wait unread in the
    // socket than the server takes in a moment (counted after a flush). Posting then drops
    // or holds back what may wait (wheel clicks, motion), so that neither a later write nor
    // a round trip on the main thread waits long for the server.
    bool behind() const;
    // Reads whatever is queued; also called after requests that may have queued events.
    void drain();
    void schedule_drain();
    // Buttons the XTEST pointer can press.
    int xtest_buttons() const { return xtest_buttons_; }
    // The XTEST keyboard that this connection's XTest key events come from (-1: none).
    int xtest_keyboard() const { return xtest_keyboard_; }
    // What the server's keymap makes of each key (its modifiers wherever they sit).
    KeyRoles &key_roles() { return *roles_; }
    const Grabs &grabs() const { return *grabs_; }

private:
    Connection() = default;
    void select_raw(bool on);
    void handle_raw(void *cookie_data, int evtype);
    void handle_grabbed(_XEvent &e);
    void drain_grabbed();
    // Whether the person holds a key or button down, as the raw events told.
    bool held_down() const;
    void taken();
    void deliver(TapEvent &e);
    void spoil_modifier_tap();
    bool take_posted(Posted kind, int detail);
    void server_gone();
    void update_modifier(std::uint16_t mac, bool down);
    void read_keys();
    void watch_key_roles();
    std::uint32_t unicode_for(int keycode) const;
    struct AbsoluteAxis {
        double min = 0, max = 0, last = 0;
        bool seen = false;
    };
    // The axes kept for the device, asked of the server once; empty for a relative device.
    std::optional<std::vector<AbsoluteAxis>> &absolute_axes(int device);

    Display *dpy_ = nullptr;
    std::unique_ptr<KeyRoles> roles_;
    std::unique_ptr<Grabs> grabs_;
    std::unique_ptr<QSocketNotifier> grab_notifier_;
    bool grabbed_ = false;
    unsigned long root_ = 0;
    bool alive_ = false;
    std::string error_;
    int xi_opcode_ = -1;
    int rr_event_base_ = -1;
    int client_pointer_ = -1;
    int xtest_pointer_ = -1;
    int xtest_keyboard_ = -1;
    bool raw_selected_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Replaced, never changed in place: a delivery holds the set it started with, so a
    // listener may add or remove listeners while it is called.
    using Listeners = std::map<std::string, std::function<void(const TapEvent &)>>;
    std::shared_ptr<const Listeners> listeners_ = std::make_shared<const Listeners>();
    std::map<std::string, std::function<void(_XEvent &)>> handlers_;
    std::map<std::string, std::function<void(const std::string &)>> lost_handlers_;
    std::map<std::string, std::function<void()>> taken_handlers_;
    std::vector<Rect> monitors_;
    double origin_x_ = 0, origin_y_ = 0;
    bool drain_scheduled_ = false;
    int behind_bytes_ = 13'312;  // for Linux's default send buffer
    int xtest_buttons_ = 0;
    static void io_exit(Display *, void *self);
    struct PostedRecord {
        Posted kind;
        int detail;
        std::int64_t deadline_ns;
    };
    std::deque<PostedRecord> posted_;
    std::uint64_t flags_ = 0;
    std::uint32_t buttons_ = 0;
    // The first request of the latest listening: a button event from before it, still
    // queued, is older than the buttons read from the server since.
    unsigned long listened_from_ = 0;
    std::vector<bool> keys_down_ = std::vector<bool>(256, false);
    std::bitset<256> posted_down_;  // keys this program posted as pressed and not released
    // The server time of the last key event read from the raw events: the grab's repeats
    // are kept in order by it.
    std::optional<unsigned long> last_key_time_;
    std::map<int, std::optional<std::vector<AbsoluteAxis>>> devices_;
    std::optional<std::pair<int, int>> xtest_last_px_;
    void xtest_motion(double v[2]);
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace platform::x11
