#include "bridge/event_kind.h"

#include <array>
#include <utility>

namespace bridge {

namespace {

using enum EventKind;

constexpr std::array<std::pair<EventKind, std::string_view>, 38> names{{
    {started, "started"},
    {stopped, "stopped"},
    {error, "error"},
    {peer_up, "peer_up"},
    {peer_down, "peer_down"},
    {discovery_reset, "discovery_reset"},
    {manual_addresses, "manual_addresses"},
    {connecting, "connecting"},
    {connected, "connected"},
    {disconnected, "disconnected"},
    {remote_control_started, "remote_control_started"},
    {remote_control_ended, "remote_control_ended"},
    {control_revoked, "control_revoked"},
    {peer_active, "peer_active"},
    {lock_requested, "lock_requested"},
    {peer_pointer_lock, "peer_pointer_lock"},
    {peer_displays, "peer_displays"},
    {placement_changed, "placement_changed"},
    {paired, "paired"},
    {pairing_requested, "pairing_requested"},
    {pairing_ended, "pairing_ended"},
    {unpaired, "unpaired"},
    {pairing_requests, "pairing_requests"},
    {data_link, "data_link"},
    {clipboard, "clipboard"},
    {files_offered, "files_offered"},
    {files_receiving, "files_receiving"},
    {files_progress, "files_progress"},
    {files_sending, "files_sending"},
    {files_available, "files_available"},
    {files_unavailable, "files_unavailable"},
    {files_stream_ended, "files_stream_ended"},
    {files_received, "files_received"},
    {files_not_shared, "files_not_shared"},
    {files_failed, "files_failed"},
    {files_send_ended, "files_send_ended"},
    {input_latency, "input_latency"},
    {link_quality, "link_quality"},
}};

// Every kind but other is in the table, in declaration order.
constexpr bool complete() {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (static_cast<std::size_t>(names[i].first) != i) return false;
    return names.size() == static_cast<std::size_t>(other);
}
static_assert(complete(), "every event kind has its name, in declaration order");

}  // namespace

EventKind event_kind(std::string_view name) {
    for (const auto &[kind, text] : names)
        if (text == name) return kind;
    return other;
}

std::string_view event_name(EventKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < names.size() ? names[i].second : std::string_view();
}

}  // namespace bridge
