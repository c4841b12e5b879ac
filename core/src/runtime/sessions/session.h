// One session with a peer on the connection endpoint: its connection, where its handshake
// and pairing stand, and what input, pacing, the data link and the clipboard keep per peer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input.h"
#include "protocol/protocol.h"
#include "runtime/clock.h"
#include "runtime/remote.h"
#include "runtime/trust/pairing_state.h"
#include "transport/transport.h"

namespace runtime {

inline constexpr std::size_t max_sessions = 8;
// Incoming sessions of strangers (certificates not on the trusted list) still without an
// accepted Hello: in all, and from one address.
inline constexpr std::size_t max_handshaking = 3;
inline constexpr std::size_t max_handshaking_per_address = 1;
// A peer's Hello comes with its stream; a stranger silent this long gives its place away.
inline constexpr std::chrono::milliseconds silent_handshake{1000};

// A device that restarted, or lost its path, dials again while this one still holds its
// old session, and the rule between two connections may keep the old one. Before that rule
// speaks, the old session is asked with a Ping of its own: a live peer answers within
// `answer_within`; one that has left a Ping unanswered for `gone_after` is gone already.
inline constexpr std::chrono::milliseconds answer_within{500};
inline constexpr std::chrono::milliseconds gone_after{1500};
// A newer connection that comes this soon after the older session started is the other half
// of two dials that crossed, not a device back from a restart: one whose id sorts second
// waits 2 s after it first hears a device before it dials it.
inline constexpr std::chrono::seconds crossed_dials{2};
// What a newer connection may send while its Hello waits for that answer.
inline constexpr std::size_t max_held_messages = 64;

// The Hello of a newer connection that waits while the session `behind` is asked whether
// its peer is still there, with the messages that came after it.
struct HeldHello {
    std::uint64_t behind = 0;
    protocol::Hello hello;
    std::vector<std::pair<protocol::WireMessage, transport::Permit>> after;
};

// A Ping sent to learn whether the peer is still there: its nonce and how long it may take.
struct LivenessProbe {
    std::uint64_t nonce = 0;
    Instant deadline;
};

// A peer's clipboard while its chunks arrive. The chunks are kept as they came and joined
// off the main loop: copying megabytes into fresh memory here held up input behind them.
struct IncomingClipboard {
    std::uint32_t transfer = 0;
    std::uint32_t total = 0;
    std::uint32_t received = 0;
    std::vector<std::vector<std::uint8_t>> chunks;
};

struct Session {
    transport::ActiveConnection connection;
    bool outgoing = false;
    bool automatic = false;
    // The user here asked for this connection (a dial of theirs, or Connect while it was
    // made); unlike `automatic`, admission does not change it.
    bool asked = false;
    bool data_endpoint = false;
    bool admitted = false;
    Instant started;
    Instant last_heard;
    std::optional<std::pair<std::uint64_t, Instant>> ping;
    // When the first Ping that the peer has not answered since it was last heard went out.
    std::optional<Instant> unanswered_since;
    std::optional<LivenessProbe> probe;
    // Set while this connection's Hello waits on an older session of the same device.
    std::optional<HeldHello> held;
    std::vector<protocol::WireMessage> queued;
    std::optional<PairingState> pairing;
    // The name this connection's Hello gave; a stranger may claim any id, so what names the
    // device on this connection is only what it said itself.
    std::string hello_name;

    RemoteInputState remote_input;
    bool control_refused = false;
    input::InputTiming input_timing;
    std::uint32_t input_batches = 0;
    std::uint32_t input_late = 0;
    std::uint64_t input_worst = 0;
    std::uint32_t stale_repeats = 0;
    std::optional<Instant> last_echo;
    std::optional<Instant> last_activity_notice;

    std::uint32_t echo_count = 0;
    std::uint64_t echo_sum = 0;
    std::uint64_t echo_worst = 0;
    std::uint64_t sent_total = 0;
    std::uint64_t lost_total = 0;
    std::optional<Instant> pace_until;
    std::optional<Instant> pace_since;
    std::chrono::seconds pace_interval{30};

    std::optional<std::uint64_t> data_link;
    // Set while this device dials the peer's data endpoint: the newest invitation's token,
    // which the link's hello carries; further invitations start no other dial.
    std::optional<std::uint64_t> data_dial_token;
    std::optional<std::uint64_t> invite_token;
    std::optional<Instant> invited_at;
    // Hash of the last snapshot sent to this peer or received from it.
    std::optional<std::uint64_t> last_clipboard_hash;
    // A snapshot is owed to this peer: sent once a data link exists or the offer build ended.
    bool clipboard_pending = false;
    std::optional<IncomingClipboard> incoming_clipboard;

    const std::optional<std::string> &peer_id() const { return connection.peer_id; }
    bool hello_accepted() const { return connection.protocol.has_value(); }
    bool is_admitted() const { return hello_accepted() && admitted; }
    // Neither admitted nor pairing: a device once paired that waits to be asked to pair or
    // to ask (see Runtime::start_pairing).
    bool waits_to_pair() const { return hello_accepted() && !admitted && !pairing; }
    // This device dialled because its user asked: what happens on it is the user's own doing.
    bool dialled_by_user() const { return outgoing && asked; }
};

}  // namespace runtime
