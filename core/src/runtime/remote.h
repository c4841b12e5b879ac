// Remote control: what a controlling peer holds pressed on this device.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "events.h"
#include "mavrole_core.h"
#include "runtime/clock.h"

namespace runtime {

struct RemoteInputState {
    std::map<std::uint32_t, QxInputEvent> held_keys;
    std::uint64_t last_sequence = 0;
    std::uint32_t buttons = 0;
    bool active = false;

    // The release records of everything held (keys, then buttons); clears the held state.
    std::vector<QxInputEvent> release_events();
};

struct PendingDisconnect {
    std::string peer_id;
    std::string reason;
    Instant due;
    // Where another device answered this device's dial, when that is what ended it.
    std::optional<std::string> address = std::nullopt;
};

// Replays release records and reports them as "input_reset" (nothing when there are none).
void emit_release_events(const std::vector<QxInputEvent> &releases, const EventSink &events,
                         const std::string &reason, const std::optional<std::string> &peer_id);

// Releases what the controller held and ends its control ("remote_control_ended" if it was active).
void end_remote_control(RemoteInputState &state, const EventSink &events, const std::string &reason,
                        const std::optional<std::string> &peer_id);

}  // namespace runtime
