// Capture of this machine's own keyboard and pointer. While no peer is driven the tap
// only watches pointer motion for an edge crossing; while a peer is driven
// (capturing) local input is grabbed, turned into input records and handed to `send`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arrangement/remote_pointer.h"
#include "arrangement/world.h"
#include "input/clock.h"
#include "input/crossing_gate.h"
#include "input/cursor_hider.h"
#include "input/peer_input.h"
#include "input/tap_stalls.h"
#include "mavrole_core.h"
#include "platform/cursor/cursor.h"
#include "platform/event_tap/event_tap.h"
#include "platform/secure_input/secure_input.h"

namespace input {

class InputBridge {
public:
    struct Platform {
        platform::EventTap &tap;
        platform::Cursor &cursor;
        platform::SecureInput &secure;
        PointerVisibility &visibility;
    };

    InputBridge(Platform platform, Clock clock);
    ~InputBridge();
    InputBridge(const InputBridge &) = delete;
    InputBridge &operator=(const InputBridge &) = delete;

    // Closures input sharing sets once.
    std::function<void(const QxInputEvent &)> send;
    std::function<void(const std::optional<std::string> &)> didChangeTarget;
    std::function<void()> willEnter;
    std::function<void(const std::optional<std::string> &)> secureInputRefused;
    std::function<PeerInput(const std::string &)> inputFor;
    std::function<void()> togglePointerLock;

    // Written by input sharing (tests write them directly).
    bool crossingLocked = false;
    bool fullscreenBlocked = false;
    double switchDelay = 0.15;
    bool cornerGuard = true;
    std::optional<SwitchModifiers> switchModifiers;
    PeerInput peerInput;

    // A push against an edge under way starts again; forget_crossing also ends the warm
    // and cool spells a return left, so the next push is judged afresh.
    void restart_push() { crossingGate.reset(); }
    void forget_crossing();

    bool set_arrangement(const arrangement::World &world, const std::set<std::string> &connected);
    void set_pointer_held(bool held, const std::string &peer);
    void jump_from_here(arrangement::Side side);
    void stop();
    void stop_capturing();
    void end_capture(std::optional<arrangement::Point> at);

    bool capturing() const { return pointer_.has_value(); }
    const std::optional<arrangement::RemotePointer> &pointer() const { return pointer_; }
    const std::vector<arrangement::PeerPortal> &entry_portals() const { return entryPortals_; }
    const std::set<std::uint32_t> &pressed_keys() const { return pressedKeys_; }
    const std::set<std::uint32_t> &stale_keys() const { return staleKeys_; }
    const std::set<std::uint32_t> &pressed_modifier_usages() const { return pressedModifierUsages_; }

private:
    // The tap's handler: true lets the event through, false swallows it.
    bool dispatch(const platform::TapEvent &event);

    // Records for one captured event (also updates the key state).
    std::vector<QxInputEvent> make_inputs(const platform::TapEvent &event, arrangement::Point delta,
                                          arrangement::Point position);
    std::uint32_t canonical_modifiers(std::uint64_t flags) const;
    static std::optional<bool> modifier_is_down(std::uint16_t code, std::uint64_t flags);

    // The crossing operations.
    std::optional<arrangement::PeerPortal> portal_at(arrangement::Point p) const;
    std::optional<arrangement::PeerPortal> entered_portal(const platform::TapEvent &event);
    void finish_push();
    void begin_capture(const arrangement::PeerPortal &portal, arrangement::Point location);
    void jump(arrangement::Side side);
    bool move_on(const std::string &peer, arrangement::Point at);
    void rebase(const arrangement::RemotePointer &pointer, const arrangement::PlacedPeer &placed);
    void park(arrangement::Point location);
    arrangement::Point remove_warp_jump(arrangement::Point delta);

    // Modifier key codes in the program's order.
    static constexpr std::uint16_t modifierKeyCodes[8] = {0x36, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E};

    bool install_event_tap_if_needed();
    void remove_event_tap();
    void start(arrangement::RemotePointer pointer, arrangement::Point location);
    void synchronize_modifier_state();
    void hand_over_held_keys();
    void send_absolute_move();
    void send_record(const QxInputEvent &e) {
        if (send) send(e);
    }
    void watch_secure_input();
    void secure_input_tick(std::uint64_t generation);
    void notice_secure_input();
    bool any_button_down();
    arrangement::Point cursor_location(const platform::TapEvent *event = nullptr);
    arrangement::Point nearest_display_landing(arrangement::Point at,
                                               const arrangement::PlacedPeer &peer) const;
    std::vector<arrangement::PeerPortal> portals_for(const arrangement::PlacedPeer &peer) const;

    TapStalls stalls_;
    bool tapped(const platform::TapEvent &event);

    struct PendingWarp {
        arrangement::Point jump;
        double deadline = 0;
    };

    Platform p_;
    Clock clock_;
    CrossingGate crossingGate;
    bool tapInstalled_ = false;
    std::uint32_t pressedButtons_ = 0;
    std::set<std::uint32_t> pressedModifierUsages_;
    std::set<std::uint32_t> pressedKeys_;
    std::set<std::uint32_t> staleKeys_;
    arrangement::World world_;
    std::set<std::string> connected_;
    std::vector<arrangement::PeerPortal> entryPortals_;
    std::set<std::uint16_t> localModifiers_;
    std::set<std::uint16_t> localKeys_;
    std::optional<arrangement::RemotePointer> pointer_;
    std::set<std::string> heldPointers_;
    std::optional<std::uint16_t> switchKeyDown_;
    bool lockKeyDown_ = false;
    arrangement::Point frozenLocation_{};
    std::optional<PendingWarp> pendingWarp_;
    std::unique_ptr<CursorCover> cover_;
    std::uint64_t secureInputTimer_ = 0;  // generation of the running watch, 0: none
    double lastSecureInputNotice_ = CrossingGate::minus_infinity;
    Lifetime lifetime_;
};

}  // namespace input
