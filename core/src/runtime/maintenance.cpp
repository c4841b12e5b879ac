// The once-a-second upkeep: time-outs, pings, link statistics and motion pacing.
#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {
namespace {

double to_ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

void Runtime::maintenance() {
    expire_streams();
    flush_disconnects(false);

    // Peers no longer announced, and endpoints whose distrust has run out.
    Instant t = now();
    reconnection_.forget_distrusted(t);
    for (const auto &id : peer_table_.expire(t)) {
        reconnection_.forget_announced(id);
        forget_if_stranger(id);
        events.emit_value(Json{{"event", "peer_down"}, {"peer_id", id}});
    }

    // Liveness. A question whose timer was late is settled here at the latest.
    settle_probes();
    ++tick;
    std::vector<std::pair<std::uint64_t, const char *>> dead;
    for (auto &[id, s] : sessions_) {
        if (t - s.last_heard > seconds(8)) {
            dead.emplace_back(id, s.hello_accepted() ? reason::text::heartbeat_timeout
                                                     : reason::text::handshake_timeout);
        } else if (s.hello_accepted()) {
            s.ping = std::make_pair(tick, t);
            if (!s.unanswered_since) s.unanswered_since = t;
            s.connection.send_control(protocol::Ping{tick});
        }
    }
    for (auto [id, reason] : dead) close_session(id, reason, true);

    // Link statistics and pacing.
    for (auto &[id, s] : sessions_) {
        if (!s.is_admitted()) continue;
        quic::Stats stats = link_stats ? link_stats(s) : s.connection.connection.stats();
        std::uint64_t sent = stats.packets_sent >= s.sent_total ? stats.packets_sent - s.sent_total : 0;
        std::uint64_t lost = stats.packets_lost >= s.lost_total ? stats.packets_lost - s.lost_total : 0;
        s.sent_total = stats.packets_sent;
        s.lost_total = stats.packets_lost;

        std::uint32_t batches = 0, late = 0, stale = 0;
        std::uint64_t worst = 0;
        if (s.input_batches != 0) {
            batches = s.input_batches;
            late = s.input_late;
            worst = s.input_worst;
            stale = s.stale_repeats;
            s.input_batches = s.input_late = s.stale_repeats = 0;
            s.input_worst = 0;
        }
        std::uint32_t echo_count = s.echo_count;
        std::uint64_t echo_sum = s.echo_sum, echo_worst = s.echo_worst;
        s.echo_count = 0;
        s.echo_sum = s.echo_worst = 0;
        Json peer_id = json_or_null(s.peer_id());
        if (echo_count != 0)
            events.emit_value(Json{{"event", "input_latency"},
                                   {"peer_id", peer_id},
                                   {"ms", static_cast<double>(echo_sum / echo_count) / 1000.0},
                                   {"worst_ms", static_cast<double>(echo_worst) / 1000.0},
                                   {"samples", echo_count}});

        bool slow_rtt =
            stats.smoothed_rtt >= std::chrono::milliseconds(20) && stats.smoothed_rtt >= 3 * stats.min_rtt;
        bool lost_packets = lost > 0;
        bool late_input = late != 0;
        bool slow_echo = echo_count != 0 && echo_worst >= 50'000;
        bool poor = slow_rtt || lost_packets || late_input || slow_echo;
        bool worth_reporting = lost_packets || late_input || slow_echo;

        bool pace = pace_window(s, poor, t);
        s.connection.pace_motion->store(pace);

        if (worth_reporting)
            events.emit_value(
                Json{{"event", "link_quality"},
                     {"peer_id", peer_id},
                     {"rtt_ms", to_ms(stats.smoothed_rtt)},
                     {"sent_packets", sent},
                     {"lost_packets", lost},
                     {"input_batches", batches},
                     {"input_late", late},
                     {"input_worst_ms", static_cast<double>(worst) / 1000.0},
                     {"stale_repeats", stale},
                     {"round_trip_worst_ms", static_cast<double>(echo_count ? echo_worst : 0) / 1000.0},
                     {"paced", pace}});
    }

    // Pairings nobody finished.
    std::vector<std::uint64_t> stale_pairings;
    for (auto &[id, s] : sessions_)
        if (s.pairing && t - s.pairing->started > seconds(120)) stale_pairings.push_back(id);
    for (auto id : stale_pairings) {
        if (Session *s = find_session(id)) s->connection.close(4);
        close_session(id, reason::text::pairing_timed_out, true);
    }
    // Devices once paired that neither asked to pair nor were asked.
    std::vector<std::uint64_t> unasked;
    for (auto &[id, s] : sessions_)
        if (s.waits_to_pair() && t - s.started >= unpaired_wait) unasked.push_back(id);
    for (auto id : unasked) turn_away_unpaired(id);
    trust_.forget_old_holds(t);
    report_pairing_requests();

    // Unanswered data-link invitations.
    std::vector<std::uint64_t> invite;
    for (auto &[id, s] : sessions_)
        if (s.is_admitted() && !s.outgoing && !s.data_link &&
            (!s.invited_at || whole_seconds(*s.invited_at, t) > 4))
            invite.push_back(id);
    for (auto id : invite) invite_data_link(id);

    publish_manual();
    auto_connect();
    return_memory_when_quiet();
}

bool Runtime::pace_window(Session &s, bool poor, Instant t) {
    if (s.pace_until && t < *s.pace_until) {
        if (poor) s.pace_until = t + s.pace_interval;
        return true;
    }
    if (s.pace_until) {
        s.pace_until.reset();
        s.pace_since = t;
    }
    if (!poor) return false;
    std::chrono::seconds length{30};
    if (s.pace_since && t - *s.pace_since < 2 * s.pace_interval)
        length = std::min<std::chrono::seconds>(2 * s.pace_interval, std::chrono::seconds(600));
    s.pace_interval = length;
    s.pace_until = t + length;
    return true;
}

}  // namespace runtime
