// Replays a peer's input records on this machine as posted events: pointer moves,
// button presses with click counting, scrolls with their fractional carry, keys with
// their modifiers. Notices when a local application holds the pointer in place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "mavrole_core.h"
#include "platform/event_post/event_post.h"
#include "platform/types.h"

namespace input {

struct ClickTracker {
    std::optional<std::uint32_t> button;
    platform::Point position;
    double time = 0;
    int count = 0;
    std::map<std::uint32_t, int> active;  // button code -> click count of its open press
};

class InputPlayer {
public:
    struct Collaborators {
        std::function<std::optional<platform::Point>()> cursorPosition;
        std::function<std::int64_t()> now;  // monotonic nanoseconds
        std::function<double()> uptime;     // seconds, for click timing
        std::function<std::vector<platform::Rect>()> displays;
        double doubleClickInterval = 0.5;
    };

    InputPlayer(platform::EventPoster &poster, Collaborators collaborators);

    // Told when an application here starts or stops holding the pointer.
    std::function<void(bool)> pointerLockChanged;

    void play(const QxInputEvent &record);
    void release_all();
    void set_driven(bool driven);

    bool pointer_locked() const { return pointerLocked_; }
    const std::set<std::uint32_t> &held_keys() const { return heldKeys_; }
    const std::set<std::uint32_t> &held_buttons() const { return heldButtons_; }

private:
    struct Stamped {
        platform::Point point;
        std::int64_t at = 0;
    };

    std::optional<platform::PostedEvent> make_move(const QxInputEvent &r);
    std::optional<platform::PostedEvent> make_button(const QxInputEvent &r);
    std::optional<platform::PostedEvent> make_scroll(const QxInputEvent &r);
    std::optional<platform::PostedEvent> make_key(const QxInputEvent &r);
    platform::Point next_position();
    // Reads the cursor only when the last move is old enough to be checked: a query is
    // a round trip to the display server, and moves come a millisecond apart.
    void check_pointer_lock();
    void set_pointer_locked(bool locked);
    bool on_display(platform::Point p);
    platform::Point onto_screens(platform::Point p);

    platform::EventPoster &poster_;
    Collaborators c_;
    platform::Point scrollRest_;
    std::optional<bool> lastScrollWasPrecise_;
    bool pointerLocked_ = false;
    std::optional<Stamped> lastMove_;
    std::optional<Stamped> pendingPosition_;
    int misses_ = 0;
    std::set<std::uint32_t> heldKeys_;
    std::set<std::uint32_t> heldButtons_;
    ClickTracker clicks_;
};

// Event flags for a record's modifier bits (shift, control, alt, super, caps lock, and the
// side bits of the keys held).
std::uint64_t flags_for_modifiers(std::uint32_t modifiers);

}  // namespace input
