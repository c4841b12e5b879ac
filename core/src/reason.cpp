#include "reason.h"

namespace reason {
namespace {

struct Row {
    std::string_view text;
    const char *code;
};

constexpr Row reason_rows[] = {
    {"local request", "local_request"},
    {"peer closed the connection", "peer_closed"},
    {"disconnected on the other device", "peer_disconnected"},
    {"going to sleep", "going_to_sleep"},
    {"core stopped", "core_stopped"},
    {"heartbeat timeout", "heartbeat_timeout"},
    {"handshake timeout", "handshake_timeout"},
    {"connection lost", "connection_lost"},
    {"refused by the other device", "peer_refused"},
    {"the device's identity changed", "identity_changed"},
    {"another device under this ID", "identity_conflict"},
    {"duplicate connection", "replaced_connection"},
    {"replaced by a newer connection", "replaced_connection"},
    {"incompatible peer", "incompatible"},
    {"another device answered", "wrong_device"},
    {"message before hello", "protocol_error"},
    {"unknown data link", "protocol_error"},
    {"data link from another device", "protocol_error"},
    {"unexpected message on the data link", "protocol_error"},
    {"pairing declined", "pairing_declined"},
    {"pairing declined on the other device", "pairing_declined_by_peer"},
    {"pairing timed out", "pairing_timed_out"},
    {"pairing required", "pairing_required"},
    {"another pairing is in progress", "pairing_busy"},
    {"the other device needs a newer Mavrole to pair", "pairing_outdated"},
    {"pairing failed", "pairing_failed"},
    {"unpaired", "unpaired"},
    {"remote reset", "remote_reset"},
    {"taken over by another device", "taken_over_by_another_device"},
    {"taken back locally", "taken_back_locally"},
    {"remote control turned off", "remote_control_off"},
    {"taken_over", "taken_over"},
    {"revoked", "revoked"},
    {"done", "done"},
    // A lease its reader closed after reading every byte it asked for.
    {"delivered", "done"},
    {"cancelled", "cancelled"},
    {"replaced by a newer copy", "replaced_by_newer_copy"},
    {"files are no longer on the clipboard", "files_gone"},
    {"too_many_files", "too_many_files"},
    {"too many files", "too_many_files"},
    {"too_deep", "too_deep"},
    {"folders nested too deep", "too_deep"},
    {"file operation timed out", "file_timed_out"},
    {"remote file read timed out", "file_timed_out"},
    {"file larger than announced", "file_corrupted"},
    {"file chunk out of order", "file_corrupted"},
    {"file operation ended", "file_operation_ended"},
    {"too many file reads", "too_many_file_reads"},
};

constexpr Row error_prefixes[] = {
    {"failed to create async runtime:", "core_start_failed"},
    {"discovery socket failed:", "discovery_unavailable"},
    {"identity failed:", "identity_unavailable"},
    {"control port failed:", "control_port_unavailable"},
    {"peer is no longer available:", "peer_unavailable"},
    {"connection setup failed:", "connect_failed"},
    {"invalid displays:", "placement_failed"},
    {"cannot place a peer before the local displays are known", "placement_failed"},
    {"placement offset must be finite", "placement_failed"},
    {"no room to place ", "placement_failed"},
    {"data link failed:", "data_link_failed"},
    {"data link answered by another device", "data_link_failed"},
    {"no randomness for a pairing code", "pairing_failed"},
    {"files not shared:", "files_not_shared"},
    {"clipboard not shared:", "clipboard_not_shared"},
    {"clipboard not received:", "clipboard_not_received"},
    {"files not received:", "files_not_received"},
    {"a connection claiming to be ", "identity_conflict"},
};

constexpr Row error_phrases[] = {
    {" presented a different certificate than when it was paired", "identity_changed"},
    {" has to be updated before it can pair", "pairing_outdated"},
    {"; pairing refused", "pairing_failed"},
};

}  // namespace

const char *reason_code(std::string_view reason) {
    for (const Row &row : reason_rows)
        if (reason == row.text) return row.code;
    if (reason.starts_with("read failed:") || reason.starts_with("write failed:")) return "connection_lost";
    if (reason.starts_with("connect failed:")) return "connect_failed";
    return "other";
}

const char *error_code(std::string_view message) {
    for (const Row &row : error_prefixes)
        if (message.starts_with(row.text)) return row.code;
    for (const Row &row : error_phrases)
        if (message.find(row.text) != std::string_view::npos) return row.code;
    return "other";
}

}  // namespace reason
