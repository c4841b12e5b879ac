// Remote control as this device sees it: where the host's records go (the input target, the
// peer driven now, whether records are held back after a loss of control), whether peers may
// drive this device, the pointer lock they are told of and the configured modifier map.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "remap.h"

namespace runtime {

class RemoteControl {
public:
    RemoteControl(remap::ModifierMap modifier_map, std::string own_platform)
        : modifier_map_(std::move(modifier_map)),
          own_platform_(std::move(own_platform)) {}

    // The peer the host's records are meant for.
    const std::optional<std::string> &input_target() const { return input_target_; }
    void set_input_target(std::optional<std::string> peer_id) { input_target_ = std::move(peer_id); }
    // The first admitted peer is the target until the host chooses one.
    void preset_input_target(const std::string &peer_id) {
        if (!input_target_) input_target_ = peer_id;
    }
    // The user disconnected the peer: it is nobody's target any more.
    void forget_input_target(const std::string &peer_id) {
        if (input_target_ == peer_id) input_target_.reset();
    }

    // The peer this device drives now: the target, once a record went to it.
    const std::optional<std::string> &driven_peer() const { return driven_peer_; }
    void start_driving(const std::string &peer_id) { driven_peer_ = peer_id; }
    void stop_driving() { driven_peer_.reset(); }
    // The peer's admitted session ended: the next record starts driving afresh.
    void session_ended(const std::string &peer_id) {
        if (driven_peer_ == peer_id) driven_peer_.reset();
    }

    // After control was lost, records wait until the host chooses a target again.
    bool input_suspended() const { return input_suspended_; }
    void suspend_input() { input_suspended_ = true; }
    void resume_input() { input_suspended_ = false; }
    // Records may go straight to the target's queue: it is driven and nothing holds them back.
    bool drives_target() const { return !input_suspended_ && input_target_ && driven_peer_ == input_target_; }

    bool remote_control_allowed() const { return remote_control_allowed_; }
    // Says whether the setting changed.
    bool set_remote_control_allowed(bool allowed) {
        return std::exchange(remote_control_allowed_, allowed) != allowed;
    }
    bool pointer_locked() const { return pointer_locked_; }
    // Says whether the lock changed.
    bool set_pointer_locked(bool locked) { return std::exchange(pointer_locked_, locked) != locked; }

    const remap::ModifierMap &modifier_map() const { return modifier_map_; }
    void set_modifier_map(remap::ModifierMap map) { modifier_map_ = std::move(map); }
    // How the modifier keys of a peer on `platform` map onto this device's.
    remap::ModifierMap modifier_map_for(const std::string &platform) const {
        return remap::ModifierMap::between(modifier_map_, platform, own_platform_);
    }

private:
    std::optional<std::string> input_target_;
    std::optional<std::string> driven_peer_;
    bool input_suspended_ = false;
    bool remote_control_allowed_ = true;
    bool pointer_locked_ = false;
    remap::ModifierMap modifier_map_;
    std::string own_platform_;
};

}  // namespace runtime
