// Whether an older session still has its peer when a newer connection of the same device
// says Hello: a device that restarted dials again while this one still holds the session
// of its previous process, which would otherwise be kept until its heartbeat ran out.
#include <algorithm>

#include <asio/steady_timer.hpp>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

bool Runtime::older_session_gone(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s) return true;
    const Instant t = now();
    // A peer that has left a Ping unanswered this long is not there to answer another.
    if (s->unanswered_since && t - *s->unanswered_since >= gone_after) return true;
    // One question at a time: later connections wait on the same answer.
    if (s->probe) return t >= s->probe->deadline;
    // Nonces above every tick's, so that only this question's answer counts.
    s->probe = LivenessProbe{(std::uint64_t{1} << 63) | ++probes_sent, t + answer_within};
    if (!s->unanswered_since) s->unanswered_since = t;
    s->connection.send_control(protocol::Ping{s->probe->nonce});
    run_at(s->probe->deadline, [](Runtime &rt) { rt.settle_probes(); });
    return false;
}

void Runtime::settle_probes() {
    const Instant t = now();
    std::vector<std::uint64_t> gone;
    for (auto &[id, s] : sessions_) {
        if (!s.probe || t < s.probe->deadline) continue;
        if (waited_on(id))
            gone.push_back(id);
        else
            s.probe.reset();
    }
    // Not reported: the device is back on the newer connection, which goes on once this
    // one has closed.
    for (auto id : gone) close_session(id, reason::text::replaced_connection, false);
}

bool Runtime::waited_on(std::uint64_t id) const {
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto &entry) {
        return entry.second.held && entry.second.held->behind == id;
    });
}

void Runtime::take_up_held_soon(std::uint64_t behind, bool answered) {
    // Not within the step that ended or heard the session: a Hello taken up there could meet
    // a session that step is about to admit.
    (void)connection_events.send(ConnectionEvent{
        ConnectionEvent::Finished{[behind, answered](Runtime &rt) { rt.take_up_held(behind, answered); }}});
}

void Runtime::take_up_held(std::uint64_t behind, bool answered) {
    std::vector<std::uint64_t> waiting;
    for (const auto &[id, s] : sessions_)
        if (s.held && s.held->behind == behind) waiting.push_back(id);
    for (auto id : waiting) {
        Session *s = find_session(id);
        if (!s || !s->held) continue;
        HeldHello held = std::move(*s->held);
        s->held.reset();
        // An answer proves the older session live: the rule between the two decides.
        hello(id, held.hello, !answered);
        for (auto &[message_held, permit] : held.after) {
            if (!find_session(id)) break;
            message(id, std::move(message_held), std::move(permit));
        }
    }
}

void Runtime::run_at(Instant when, std::function<void(Runtime &)> step) {
    // The timer is kept by its own wait and ends with it; a step whose cause has gone
    // meanwhile finds nothing to do.
    auto timer = std::make_shared<asio::steady_timer>(io, when);
    timer->async_wait([timer, tx = connection_events, step = std::move(step)](const asio::error_code &ec) {
        if (!ec) (void)tx.send(ConnectionEvent{ConnectionEvent::Finished{step}});
    });
}

}  // namespace runtime
