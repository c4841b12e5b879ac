#include "bridge/reasons.h"

namespace bridge {

namespace {

struct ReasonRow {
    CoreReason reason;
    std::string_view code;
};

constexpr ReasonRow rows[] = {
    {CoreReason::localRequest, "local_request"},
    {CoreReason::peerClosed, "peer_closed"},
    {CoreReason::peerDisconnected, "peer_disconnected"},
    {CoreReason::goingToSleep, "going_to_sleep"},
    {CoreReason::coreStopped, "core_stopped"},
    {CoreReason::heartbeatTimeout, "heartbeat_timeout"},
    {CoreReason::handshakeTimeout, "handshake_timeout"},
    {CoreReason::connectionLost, "connection_lost"},
    {CoreReason::connectFailed, "connect_failed"},
    {CoreReason::peerRefused, "peer_refused"},
    {CoreReason::identityChanged, "identity_changed"},
    {CoreReason::identityConflict, "identity_conflict"},
    {CoreReason::replacedConnection, "replaced_connection"},
    {CoreReason::incompatible, "incompatible"},
    {CoreReason::wrongDevice, "wrong_device"},
    {CoreReason::protocolError, "protocol_error"},
    {CoreReason::pairingDeclined, "pairing_declined"},
    {CoreReason::pairingDeclinedByPeer, "pairing_declined_by_peer"},
    {CoreReason::pairingTimedOut, "pairing_timed_out"},
    {CoreReason::pairingRequired, "pairing_required"},
    {CoreReason::pairingBusy, "pairing_busy"},
    {CoreReason::pairingOutdated, "pairing_outdated"},
    {CoreReason::pairingFailed, "pairing_failed"},
    {CoreReason::unpaired, "unpaired"},
    {CoreReason::remoteReset, "remote_reset"},
    {CoreReason::takenOverByAnotherDevice, "taken_over_by_another_device"},
    {CoreReason::takenBackLocally, "taken_back_locally"},
    {CoreReason::remoteControlOff, "remote_control_off"},
    {CoreReason::takenOver, "taken_over"},
    {CoreReason::revoked, "revoked"},
    {CoreReason::done, "done"},
    {CoreReason::cancelled, "cancelled"},
    {CoreReason::replacedByNewerCopy, "replaced_by_newer_copy"},
    {CoreReason::filesGone, "files_gone"},
    {CoreReason::tooManyFiles, "too_many_files"},
    {CoreReason::tooDeep, "too_deep"},
    {CoreReason::fileTimedOut, "file_timed_out"},
    {CoreReason::fileCorrupted, "file_corrupted"},
    {CoreReason::fileOperationEnded, "file_operation_ended"},
    {CoreReason::tooManyFileReads, "too_many_file_reads"},
    {CoreReason::coreStartFailed, "core_start_failed"},
    {CoreReason::discoveryUnavailable, "discovery_unavailable"},
    {CoreReason::identityUnavailable, "identity_unavailable"},
    {CoreReason::controlPortUnavailable, "control_port_unavailable"},
    {CoreReason::peerUnavailable, "peer_unavailable"},
    {CoreReason::placementFailed, "placement_failed"},
    {CoreReason::dataLinkFailed, "data_link_failed"},
    {CoreReason::clipboardNotShared, "clipboard_not_shared"},
    {CoreReason::clipboardNotReceived, "clipboard_not_received"},
    {CoreReason::filesNotShared, "files_not_shared"},
    {CoreReason::filesNotReceived, "files_not_received"},
    {CoreReason::other, "other"},
};

static_assert(std::size(rows) == core_reason_count);

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (static_cast<std::size_t>(rows[i].reason) != i) return false;
    return true;
}
static_assert(rows_in_order());

const ReasonRow &row(CoreReason reason) { return rows[static_cast<std::size_t>(reason)]; }

}  // namespace

const std::array<CoreReason, core_reason_count> &all_core_reasons() {
    static const auto all = [] {
        std::array<CoreReason, core_reason_count> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = rows[i].reason;
        return out;
    }();
    return all;
}

std::string_view reason_code_text(CoreReason reason) { return row(reason).code; }

std::optional<CoreReason> reason_from_code(std::string_view code) {
    for (const auto &r : rows)
        if (r.code == code) return r.reason;
    return std::nullopt;
}

CoreReason reason_from_event_code(std::string_view code) {
    return reason_from_code(code).value_or(CoreReason::other);
}

}  // namespace bridge
