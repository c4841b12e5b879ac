// The core's English reason and error texts that hosts turn into codes, written once: the
// places that produce them and the table that codes them share these names, so a reworded
// text keeps its code. Hosts and peers see the texts byte for byte.
#pragma once

#include <string_view>

namespace reason {

// Reasons a session, a transfer or a file read ended (the "reason" of an event).
namespace text {
// A session's end.
inline constexpr char local_request[] = "local request";
inline constexpr char peer_closed[] = "peer closed the connection";
inline constexpr char peer_disconnected[] = "disconnected on the other device";
inline constexpr char going_to_sleep[] = "going to sleep";
inline constexpr char core_stopped[] = "core stopped";
inline constexpr char heartbeat_timeout[] = "heartbeat timeout";
inline constexpr char handshake_timeout[] = "handshake timeout";
inline constexpr char connection_lost[] = "connection lost";
inline constexpr char peer_refused[] = "refused by the other device";
inline constexpr char identity_changed[] = "the device's identity changed";
inline constexpr char identity_conflict[] = "another device under this ID";
inline constexpr char duplicate_connection[] = "duplicate connection";
inline constexpr char replaced_connection[] = "replaced by a newer connection";
inline constexpr char incompatible[] = "incompatible peer";
inline constexpr char wrong_device[] = "another device answered";
inline constexpr char message_before_hello[] = "message before hello";
inline constexpr char unknown_data_link[] = "unknown data link";
inline constexpr char data_link_of_another_device[] = "data link from another device";
inline constexpr char unexpected_data_message[] = "unexpected message on the data link";
// Pairing.
inline constexpr char pairing_declined[] = "pairing declined";
inline constexpr char pairing_declined_by_peer[] = "pairing declined on the other device";
inline constexpr char pairing_timed_out[] = "pairing timed out";
inline constexpr char pairing_required[] = "pairing required";
inline constexpr char pairing_busy[] = "another pairing is in progress";
inline constexpr char pairing_outdated[] = "the other device needs a newer Mavrole to pair";
inline constexpr char pairing_failed[] = "pairing failed";
inline constexpr char unpaired[] = "unpaired";
// Remote control.
inline constexpr char remote_reset[] = "remote reset";
inline constexpr char taken_over_by_another_device[] = "taken over by another device";
inline constexpr char taken_back_locally[] = "taken back locally";
inline constexpr char remote_control_off[] = "remote control turned off";
inline constexpr char taken_over[] = "taken_over";
inline constexpr char revoked[] = "revoked";
// Transfers and file reads.
inline constexpr char done[] = "done";
// A lease its reader closed after reading every byte it asked for (the host's word).
inline constexpr char delivered[] = "delivered";
inline constexpr char cancelled[] = "cancelled";
inline constexpr char replaced_by_newer_copy[] = "replaced by a newer copy";
inline constexpr char files_gone[] = "files are no longer on the clipboard";
inline constexpr char too_many_files_code[] = "too_many_files";
inline constexpr char too_many_files[] = "too many files";
inline constexpr char too_deep_code[] = "too_deep";
inline constexpr char too_deep[] = "folders nested too deep";
inline constexpr char file_timed_out[] = "file operation timed out";
inline constexpr char file_read_timed_out[] = "remote file read timed out";
inline constexpr char file_larger_than_announced[] = "file larger than announced";
inline constexpr char file_chunk_out_of_order[] = "file chunk out of order";
inline constexpr char file_operation_ended[] = "file operation ended";
inline constexpr char too_many_file_reads[] = "too many file reads";
}  // namespace text

// Reasons that start with these texts and go on with a detail.
namespace text_prefix {
inline constexpr char read_failed[] = "read failed: ";
inline constexpr char write_failed[] = "write failed: ";
inline constexpr char connect_failed[] = "connect failed: ";
}  // namespace text_prefix

// Error messages (the "message" of an "error" event) that start with these texts; the ones
// ending in ": " or a space go on with a detail.
namespace error {
inline constexpr char core_start_failed[] = "failed to create async runtime: ";
inline constexpr char discovery_unavailable[] = "discovery socket failed: ";
inline constexpr char identity_unavailable[] = "identity failed: ";
inline constexpr char control_port_unavailable[] = "control port failed: ";
inline constexpr char peer_unavailable[] = "peer is no longer available: ";
inline constexpr char connect_failed[] = "connection setup failed: ";
inline constexpr char invalid_displays[] = "invalid displays: ";
inline constexpr char displays_unknown[] = "cannot place a peer before the local displays are known";
inline constexpr char offset_not_finite[] = "placement offset must be finite";
inline constexpr char no_room[] = "no room to place ";
inline constexpr char data_link_failed[] = "data link failed: ";
inline constexpr char data_link_wrong_device[] = "data link answered by another device";
inline constexpr char no_randomness[] = "no randomness for a pairing code";
inline constexpr char files_not_shared[] = "files not shared: ";
inline constexpr char clipboard_not_shared[] = "clipboard not shared: ";
inline constexpr char clipboard_not_received[] = "clipboard not received: ";
inline constexpr char files_not_received[] = "files not received: ";
inline constexpr char claimed_identity[] = "a connection claiming to be ";
}  // namespace error

// Error messages that contain these texts (after the device they speak of).
namespace error_phrase {
inline constexpr char certificate_changed[] = " presented a different certificate than when it was paired";
inline constexpr char peer_outdated[] = " has to be updated before it can pair";
inline constexpr char pairing_refused[] = "; pairing refused";
}  // namespace error_phrase

// A prefix as matched: without the space that separates it from its detail, so that a
// message with the detail missing ("write failed:") still counts.
constexpr std::string_view lead(std::string_view prefix) {
    return prefix.ends_with(": ") ? prefix.substr(0, prefix.size() - 1) : prefix;
}

struct Row {
    std::string_view text;
    const char *code;
};

// Exact reason texts and their codes.
inline constexpr Row reason_rows[] = {
    {text::local_request, "local_request"},
    {text::peer_closed, "peer_closed"},
    {text::peer_disconnected, "peer_disconnected"},
    {text::going_to_sleep, "going_to_sleep"},
    {text::core_stopped, "core_stopped"},
    {text::heartbeat_timeout, "heartbeat_timeout"},
    {text::handshake_timeout, "handshake_timeout"},
    {text::connection_lost, "connection_lost"},
    {text::peer_refused, "peer_refused"},
    {text::identity_changed, "identity_changed"},
    {text::identity_conflict, "identity_conflict"},
    {text::duplicate_connection, "replaced_connection"},
    {text::replaced_connection, "replaced_connection"},
    {text::incompatible, "incompatible"},
    {text::wrong_device, "wrong_device"},
    {text::message_before_hello, "protocol_error"},
    {text::unknown_data_link, "protocol_error"},
    {text::data_link_of_another_device, "protocol_error"},
    {text::unexpected_data_message, "protocol_error"},
    {text::pairing_declined, "pairing_declined"},
    {text::pairing_declined_by_peer, "pairing_declined_by_peer"},
    {text::pairing_timed_out, "pairing_timed_out"},
    {text::pairing_required, "pairing_required"},
    {text::pairing_busy, "pairing_busy"},
    {text::pairing_outdated, "pairing_outdated"},
    {text::pairing_failed, "pairing_failed"},
    {text::unpaired, "unpaired"},
    {text::remote_reset, "remote_reset"},
    {text::taken_over_by_another_device, "taken_over_by_another_device"},
    {text::taken_back_locally, "taken_back_locally"},
    {text::remote_control_off, "remote_control_off"},
    {text::taken_over, "taken_over"},
    {text::revoked, "revoked"},
    {text::done, "done"},
    {text::delivered, "done"},
    {text::cancelled, "cancelled"},
    {text::replaced_by_newer_copy, "replaced_by_newer_copy"},
    {text::files_gone, "files_gone"},
    {text::too_many_files_code, "too_many_files"},
    {text::too_many_files, "too_many_files"},
    {text::too_deep_code, "too_deep"},
    {text::too_deep, "too_deep"},
    {text::file_timed_out, "file_timed_out"},
    {text::file_read_timed_out, "file_timed_out"},
    {text::file_larger_than_announced, "file_corrupted"},
    {text::file_chunk_out_of_order, "file_corrupted"},
    {text::file_operation_ended, "file_operation_ended"},
    {text::too_many_file_reads, "too_many_file_reads"},
};

// Reason texts matched by their start (the trailing space is not required), after the exact ones.
inline constexpr Row reason_prefixes[] = {
    {lead(text_prefix::read_failed), "connection_lost"},
    {lead(text_prefix::write_failed), "connection_lost"},
    {lead(text_prefix::connect_failed), "connect_failed"},
};

// Error messages matched by their start (the trailing space is not required).
inline constexpr Row error_prefixes[] = {
    {lead(error::core_start_failed), "core_start_failed"},
    {lead(error::discovery_unavailable), "discovery_unavailable"},
    {lead(error::identity_unavailable), "identity_unavailable"},
    {lead(error::control_port_unavailable), "control_port_unavailable"},
    {lead(error::peer_unavailable), "peer_unavailable"},
    {lead(error::connect_failed), "connect_failed"},
    {lead(error::invalid_displays), "placement_failed"},
    {error::displays_unknown, "placement_failed"},
    {error::offset_not_finite, "placement_failed"},
    {error::no_room, "placement_failed"},
    {lead(error::data_link_failed), "data_link_failed"},
    {error::data_link_wrong_device, "data_link_failed"},
    {error::no_randomness, "pairing_failed"},
    {lead(error::files_not_shared), "files_not_shared"},
    {lead(error::clipboard_not_shared), "clipboard_not_shared"},
    {lead(error::clipboard_not_received), "clipboard_not_received"},
    {lead(error::files_not_received), "files_not_received"},
    {error::claimed_identity, "identity_conflict"},
};

// Error messages matched by a phrase they contain, after the prefixes.
inline constexpr Row error_phrases[] = {
    {error_phrase::certificate_changed, "identity_changed"},
    {error_phrase::peer_outdated, "pairing_outdated"},
    {error_phrase::pairing_refused, "pairing_failed"},
};

}  // namespace reason
