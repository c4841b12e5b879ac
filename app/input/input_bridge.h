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

#include "bridge/geometry.h"
#include "input/clock.h"
#include "input/crossing_gate.h"
#include "input/cursor_hider.h"
#include "input/peer_input.h"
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

    // Closures the model sets once.
    std::function<void(const QxInputEvent &)> send;
    std::function<void(const std::optional<std::string> &)> didChangeTarget;
    std::function<void()> willEnter;
    std::function<void(const std::optional<std::string> &)> secureInputRefused;
    std::function<PeerInput(const std::string &)> inputFor;
    std::function<void()> togglePointerLock;

    // Written by the model.
    bool crossingLocked = false;
    bool fullscreenBlocked = false;
    double switchDelay = 0.15;
    bool cornerGuard = true;
    std::optional<SwitchModifiers> switchModifiers;
    PeerInput peerInput;
    CrossingGate crossingGate;

    bool set_arrangement(const bridge::World &world, const std::set<std::string> &connected);
    void set_pointer_held(bool held, const std::string &peer);
    void jump_from_here(bridge::Side side);
    void stop();
    void stop_capturing();
    void end_capture(std::optional<bridge::Point> at);

    bool capturing() const { return pointer_.has_value(); }
    const std::optional<bridge::RemotePointer> &pointer() const { return pointer_; }
    bridge::Point frozen_location() const { return frozenLocation_; }
    const std::vector<bridge::Portal> &entry_portals() const { return entryPortals_; }
    const std::set<std::string> &held_pointers() const { return heldPointers_; }
    std::uint32_t pressed_buttons() const { return pressedButtons_; }
    const std::set<std::uint32_t> &pressed_keys() const { return pressedKeys_; }
    const std::set<std::uint32_t> &stale_keys() const { return staleKeys_; }
    const std::set<std::uint32_t> &pressed_modifier_usages() const { return pressedModifierUsages_; }

    // The tap's handler: true lets the event through, false swallows it.
    bool dispatch(const platform::TapEvent &event);

    // Records for one captured event (also updates the key state).
    std::vector<QxInputEvent> make_inputs(const platform::TapEvent &event, bridge::Point delta,
                                          bridge::Point position);
    std::uint32_t canonical_modifiers(std::uint64_t flags) const;
    static std::optional<bool> modifier_is_down(std::uint16_t code, std::uint64_t flags);

    // The crossing operations.
    std::optional<bridge::Portal> portal_at(bridge::Point p) const;
    std::optional<bridge::Portal> entered_portal(const platform::TapEvent &event);
    void finish_push();
    void begin_capture(const bridge::Portal &portal, bridge::Point location);
    void jump(bridge::Side side);
    bool move_on(const std::string &peer, bridge::Point at);
    void rebase(const bridge::RemotePointer &pointer, const bridge::PlacedPeer &placed);
    void park(bridge::Point location);
    bridge::Point remove_warp_jump(bridge::Point delta);

    // Modifier key codes in the program's order.
    static constexpr std::uint16_t modifierKeyCodes[8] = {0x36, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E};

private:
    bool install_event_tap_if_needed();
    void remove_event_tap();
    void start(bridge::RemotePointer pointer, bridge::Point location);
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
    bridge::Point cursor_location(const platform::TapEvent *event = nullptr);
    bridge::Point nearest_display_landing(bridge::Point at, const bridge::PlacedPeer &peer) const;
    std::vector<bridge::Portal> portals_for(const bridge::PlacedPeer &peer) const;

    // Events that reached the tap late or took long to handle, logged at most once a second.
    struct TapStalls {
        std::int64_t count = 0;
        std::uint64_t longestWait = 0;
        std::uint64_t longestHandling = 0;
        std::uint64_t lastLog = 0;
        void note(std::int64_t event_time_ms, std::uint64_t start_ns, std::uint64_t now_ns);
    };
    TapStalls stalls_;
    bool tapped(const platform::TapEvent &event);

    struct PendingWarp {
        bridge::Point jump;
        double deadline = 0;
    };

    Platform p_;
    Clock clock_;
    bool tapInstalled_ = false;
    std::uint32_t pressedButtons_ = 0;
    std::set<std::uint32_t> pressedModifierUsages_;
    std::set<std::uint32_t> pressedKeys_;
    std::set<std::uint32_t> staleKeys_;
    bridge::World world_;
    std::set<std::string> connected_;
    std::vector<bridge::Portal> entryPortals_;
    std::set<std::uint16_t> localModifiers_;
    std::set<std::uint16_t> localKeys_;
    std::optional<bridge::RemotePointer> pointer_;
    std::set<std::string> heldPointers_;
    std::optional<std::uint16_t> switchKeyDown_;
    bool lockKeyDown_ = false;
    bridge::Point frozenLocation_{};
    std::optional<PendingWarp> pendingWarp_;
    std::unique_ptr<CursorCover> cover_;
    std::uint64_t secureInputTimer_ = 0;  // generation of the running watch, 0: none
    double lastSecureInputNotice_ = CrossingGate::minus_infinity;
    Lifetime lifetime_;
};

}  // namespace input
