// The core events the application acts on, named once: the envelope's "event" text is read
// into this when the event is decoded, and every handler switches over it, so that an event
// without a handler is a compiler warning rather than a text compared nowhere.
#pragma once

#include <string_view>

namespace bridge {

enum class EventKind {
    // The core's run state.
    started,
    stopped,
    error,
    // Discovery and manual addresses.
    peer_up,
    peer_down,
    discovery_reset,
    manual_addresses,
    // Sessions and control.
    connecting,
    connected,
    disconnected,
    remote_control_started,
    remote_control_ended,
    control_revoked,
    peer_active,
    lock_requested,
    peer_pointer_lock,
    peer_displays,
    placement_changed,
    // Pairing.
    paired,
    pairing_requested,
    pairing_ended,
    unpaired,
    pairing_requests,
    // Clipboard and files.
    data_link,
    clipboard,
    files_offered,
    files_receiving,
    files_progress,
    files_sending,
    files_available,
    files_unavailable,
    files_stream_ended,
    files_received,
    files_not_shared,
    files_failed,
    files_send_ended,
    // Figures for diagnostics.
    input_latency,
    link_quality,
    // Any other name: decoded, counted, otherwise ignored.
    other,
};

EventKind event_kind(std::string_view name);
// The core's name of the event; empty for other.
std::string_view event_name(EventKind kind);

}  // namespace bridge
