// The reason codes the core attaches to every event that ends something, as the event
// decoding reads them. What each one tells the user is the model's (model/reason_messages.h).
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace bridge {

enum class CoreReason {
    localRequest,
    peerClosed,
    peerDisconnected,
    goingToSleep,
    coreStopped,
    heartbeatTimeout,
    handshakeTimeout,
    connectionLost,
    connectFailed,
    peerRefused,
    identityChanged,
    identityConflict,
    replacedConnection,
    incompatible,
    wrongDevice,
    protocolError,
    pairingDeclined,
    pairingDeclinedByPeer,
    pairingTimedOut,
    pairingRequired,
    pairingBusy,
    pairingOutdated,
    pairingFailed,
    unpaired,
    remoteReset,
    takenOverByAnotherDevice,
    takenBackLocally,
    remoteControlOff,
    takenOver,
    revoked,
    done,
    cancelled,
    replacedByNewerCopy,
    filesGone,
    tooManyFiles,
    tooDeep,
    fileTimedOut,
    fileCorrupted,
    fileOperationEnded,
    tooManyFileReads,
    coreStartFailed,
    discoveryUnavailable,
    identityUnavailable,
    controlPortUnavailable,
    peerUnavailable,
    placementFailed,
    dataLinkFailed,
    clipboardNotShared,
    clipboardNotReceived,
    filesNotShared,
    filesNotReceived,
    other,
};

inline constexpr std::size_t core_reason_count = static_cast<std::size_t>(CoreReason::other) + 1;

// Every case in declaration order.
const std::array<CoreReason, core_reason_count> &all_core_reasons();

// The code text, e.g. "heartbeat_timeout".
std::string_view reason_code_text(CoreReason reason);
// Exact, case-sensitive match of a code text.
std::optional<CoreReason> reason_from_code(std::string_view code);
// How an event's "reason_code" text reads: unknown texts are `other`.
CoreReason reason_from_event_code(std::string_view code);

}  // namespace bridge
