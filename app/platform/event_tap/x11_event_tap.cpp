#include "platform/event_tap/x11_event_tap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

#include "platform/x11/key_roles.h"

namespace platform {

X11EventTap::~X11EventTap() { remove(); }

bool X11EventTap::install(Handler handler) {
    if (!conn_.alive()) return false;
    handler_ = std::move(handler);
    conn_.listen("tap", [this](const TapEvent &e) {
        note_key(e);
        if (handler_) handler_(e);
    });
    // Losing the server ends capture like a tap the system switched off.
    conn_.on_lost("tap", [this](const std::string &) {
        if (!handler_) return;
        TapEvent e;
        e.type = event_type::tap_disabled_by_user_input;
        handler_(e);
    });
    conn_.on_taken("tap", [this] {
        if (!handler_) return;
        TapEvent e;
        e.type = event_type::input_taken;
        handler_(e);
    });
    return true;
}

void X11EventTap::remove() {
    set_capturing(false);
    conn_.unlisten("tap");
    conn_.on_lost("tap", nullptr);
    conn_.on_taken("tap", nullptr);
    handler_ = nullptr;
}

std::set<std::uint16_t> X11EventTap::keys_down() {
    std::set<std::uint16_t> down;
    if (!conn_.alive()) return down;
    char keys[32];
    XQueryKeymap(conn_.display(), keys);
    conn_.schedule_drain();
    if (!conn_.alive()) return down;
    for (int kc = 8; kc < 256; ++kc)
        if (keys[kc / 8] & (1 << (kc % 8)))
            if (auto mac = conn_.key_roles().key_code(kc)) down.insert(*mac);
    return down;
}

// The keys the person pressed while capturing and has not let go of yet.
void X11EventTap::note_key(const TapEvent &e) {
    if (e.synthetic || e.native_key >= 256) return;
    const std::size_t kc = e.native_key;
    if (e.type == event_type::key_up) {
        pressed_capturing_[kc] = false;
        if (stale_) stale_->let_go(int(kc));
    } else if (e.type == event_type::key_down && capturing_ && !e.autorepeat) {
        pressed_capturing_[kc] = true;
    }
}

// Keys held when the grab starts would never see their release in the window that had
// them: release them there first (the tap passes over these as synthetic). Not the
// modifiers: the server keeps them down for the person who holds them, whose release goes
// to this computer, and a modifier let go of by another client is gone for every client.
void X11EventTap::release_held_keys() {
    Display *dpy = conn_.display();
    char keys[32];
    XQueryKeymap(dpy, keys);
    for (int kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8))) || conn_.key_roles().modifier(kc)) continue;
        conn_.note_posted(x11::Connection::Posted::key_release, kc);
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(kc), False, CurrentTime);
    }
}

bool X11EventTap::set_capturing(bool on) {
    if (!on) {
        // What was pressed for the peer and is still held repeats into no window here; its
        // grabs are in place before the capture's go.
        std::vector<int> held;
        for (int kc = 8; kc < 256 && capturing_; ++kc)
            if (pressed_capturing_[std::size_t(kc)]) held.push_back(kc);
        capturing_ = false;
        pressed_capturing_.reset();
        if (!held.empty() && conn_.alive()) {
            if (!stale_) stale_ = std::make_unique<x11::StaleKeys>(DisplayString(conn_.display()));
            stale_->hold_back(held);
        }
        conn_.ungrab();
        return true;
    }
    if (!conn_.alive()) return false;
    if (conn_.grabbed()) return true;
    if (stale_) stale_->clear();
    release_held_keys();
    // The grab goes over another connection, whose requests the server may take before
    // this one's: without the round trip, the releases could reach the grab instead of the
    // window that holds the keys. The round trip may read events; they are handed on later.
    XSync(conn_.display(), False);
    conn_.schedule_drain();
    if (!conn_.alive() || !conn_.grab()) return false;
    capturing_ = true;
    pressed_capturing_.reset();
    return true;
}

bool X11MotionMonitor::start(std::function<void(const TapEvent &)> handler) {
    if (!conn_.alive()) return false;
    conn_.listen("motion", [handler = std::move(handler)](const TapEvent &e) {
        switch (e.type) {
        case event_type::key_down:
        case event_type::key_up:
        case event_type::flags_changed: return;
        default: handler(e);
        }
    });
    started_ = true;
    return true;
}

void X11MotionMonitor::stop() {
    if (!started_) return;
    started_ = false;
    conn_.unlisten("motion");
}

}  // namespace platform
