// Pairing: commit, nonce and reveal lead both devices to the same 6-digit code;
// once both users confirm it, each trusts the certificate the other showed.
#include <algorithm>

#include "reason_texts.h"
#include "runtime/state.h"
#include "secure/pairing.h"

namespace runtime {
namespace {

// How long an exchange that nobody here asked for may stand still before another request
// takes its place.
constexpr seconds stalled_exchange{10};

std::string who(const Session &s) { return s.peer_id().value_or("a device"); }

// What a pairing's device is called to the user: what this connection said, else its id.
// Anyone may claim an id that a real device announced, so an announcement names nothing.
std::string named(const Session &s, const std::string &peer_id) {
    return s.hello_name.empty() ? peer_id : s.hello_name;
}

// Compares every byte, so the time taken says nothing about where a mismatch lies.
bool same_digest(const std::array<std::uint8_t, 32> &a, const std::array<std::uint8_t, 32> &b) {
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
    return diff == 0;
}

}  // namespace

void Runtime::start_pairing(std::uint64_t id, bool send_request) {
    if (const Session *s = find_session(id); !s || s->pairing) {
        return;
    } else if (send_request && !s->dialled_by_user() && s->peer_id() && trust_.unpaired(*s->peer_id())) {
        // The user ended this pairing: nobody here asks for it again. The session waits for
        // the device to ask (its user pressed Connect) and is turned away when it does not.
        return;
    } else if (!s->dialled_by_user()) {
        // Nobody here asked for this one: it waits while another pairing runs, while its
        // certificate is held off, and while the user is spared unsolicited questions.
        const Instant t = now();
        // An exchange takes a round trip or two: one that nobody here asked for and that stands
        // still this long only keeps the place, and gives it up.
        std::vector<std::uint64_t> stalled;
        bool busy = false;
        for (const auto &[other_id, other] : sessions_) {
            if (other_id == id || !other.pairing) continue;
            if (!other.dialled_by_user() && other.pairing->stage == PairingState::Stage::Exchanging &&
                t - other.pairing->started >= stalled_exchange)
                stalled.push_back(other_id);
            else
                busy = true;
        }
        if (!busy)
            for (auto other_id : stalled) {
                const Session *other = find_session(other_id);
                other->connection.close(4);
                close_session(other_id, reason::text::pairing_timed_out, other->is_admitted());
            }
        s = find_session(id);
        if (!s) return;
        const bool asked_for = s->peer_id() && trust_.asked_for_recently(*s->peer_id(), t);
        if (busy || trust_.held(s->connection.fingerprint, t) || (!asked_for && !trust_.may_ask(t))) {
            // Refused as while another pairing runs, which every device understands. The user
            // never asked for it and is asked nothing: the id it gave proves nothing. Only a
            // request turned away for the pairing under way is named beside that question,
            // so that its device can be paired once that one is done.
            if (busy && s->peer_id() && !pairing_with(*s->peer_id()))
                trust_.turned_away(*s->peer_id(), named(*s, *s->peer_id()));
            s->connection.close(3);
            close_session(id, reason::text::pairing_busy, s->is_admitted());
            report_pairing_requests();
            return;
        }
    }
    // The user's own pairing goes ahead of any that nobody here asked for.
    std::vector<std::uint64_t> giving_way;
    for (const auto &[other_id, other] : sessions_) {
        if (other_id == id || !other.pairing) continue;
        if (other.dialled_by_user()) {
            refuse_session(id, reason::text::pairing_busy);
            return;
        }
        giving_way.push_back(other_id);
    }
    for (auto other_id : giving_way) {
        const Session *other = find_session(other_id);
        other->connection.close(3);
        close_session(other_id, reason::text::pairing_busy, other->is_admitted());
    }
    Session *s = find_session(id);
    if (!s) return;
    if (!(s->connection.capabilities & caps::pairing_v2)) {
        events.emit_error(who(*s) + " runs an older Mavrole and" + reason::error_phrase::peer_outdated);
        refuse_session(id, reason::text::pairing_outdated);
        return;
    }
    auto nonce = secure::pairing_nonce();
    if (!nonce) {
        events.emit_error(std::string(reason::error::no_randomness) + "; cannot pair");
        refuse_session(id, reason::text::pairing_failed);
        return;
    }
    PairingState p;
    p.started = now();
    p.nonce = *nonce;
    // The dialler always commits first, whoever asked for the pairing.
    p.committer = s->outgoing;
    s->pairing = p;
    if (send_request) s->connection.send_control(protocol::PairRequest{});
    if (p.committer)
        s->connection.send_control(protocol::PairCommit{
            secure::pairing_commitment(p.nonce, fingerprint, s->connection.fingerprint)});
    report_pairing_requests();
}

void Runtime::pair_requested(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || !s->peer_id() || s->pairing) return;
    const std::string peer_id = *s->peer_id();
    // The device this one is paired with asks, under that very certificate, to pair: it no
    // longer trusts this one. Only that device can say so; an id alone proves nothing.
    const bool unpaired_there = trust_.trusts(peer_id, s->connection.fingerprint);
    if (unpaired_there) unpaired_by_peer(peer_id);
    if (s->outgoing && !s->dialled_by_user()) {
        // This device dialled by itself, and the other asks only because it came: a question
        // nobody asked for on either side. The connection ends without one.
        s->connection.close(0);
        close_session(id, unpaired_there ? reason::text::unpaired : reason::text::peer_refused, true);
        return;
    }
    start_pairing(id, false);
}

void Runtime::pair_committed(std::uint64_t id, const std::array<std::uint8_t, 32> &commitment) {
    Session *s = find_session(id);
    if (!s) return;
    if (!s->pairing || s->pairing->committer || s->pairing->commitment_received) {
        pairing_failed(id, "an unexpected pairing commitment");
        return;
    }
    s->pairing->commitment = commitment;
    s->pairing->commitment_received = true;
    s->connection.send_control(protocol::PairNonce{s->pairing->nonce});
}

void Runtime::pair_nonce(std::uint64_t id, const std::array<std::uint8_t, 32> &nonce) {
    Session *s = find_session(id);
    if (!s) return;
    if (!s->pairing || !s->pairing->committer || s->pairing->stage != PairingState::Stage::Exchanging) {
        pairing_failed(id, "an unexpected pairing nonce");
        return;
    }
    PairingState &p = *s->pairing;
    p.code = secure::pairing_code(fingerprint, s->connection.fingerprint, p.nonce, nonce);
    p.stage = PairingState::Stage::Confirming;
    s->connection.send_control(protocol::PairReveal{p.nonce});
    announce_pairing(id);
}

void Runtime::pair_revealed(std::uint64_t id, const std::array<std::uint8_t, 32> &nonce) {
    Session *s = find_session(id);
    if (!s) return;
    if (!s->pairing || s->pairing->committer || s->pairing->stage != PairingState::Stage::Exchanging) {
        pairing_failed(id, "an unexpected pairing reveal");
        return;
    }
    PairingState &p = *s->pairing;
    if (!p.commitment_received) {
        pairing_failed(id, "a pairing reveal before its commitment");
        return;
    }
    const std::string &peer_fingerprint = s->connection.fingerprint;
    if (!same_digest(secure::pairing_commitment(nonce, peer_fingerprint, fingerprint), p.commitment)) {
        pairing_failed(id, "a pairing nonce that does not match its commitment");
        return;
    }
    p.code = secure::pairing_code(peer_fingerprint, fingerprint, nonce, p.nonce);
    p.stage = PairingState::Stage::Confirming;
    announce_pairing(id);
}

void Runtime::announce_pairing(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || !s->peer_id() || !s->pairing || s->pairing->stage != PairingState::Stage::Confirming) return;
    const std::string &peer_id = *s->peer_id();
    // Only an announcement of this very certificate tells the platform.
    std::string name = named(*s, peer_id);
    std::string platform = model::unknown_platform();
    if (const auto *p = peer_table_.peer(peer_id); p && p->peer.fingerprint == s->connection.fingerprint)
        platform = p->peer.platform;
    events.emit_value(Json{{"event", "pairing_requested"},
                           {"peer_id", peer_id},
                           {"name", name},
                           {"platform", platform},
                           {"code", secure::pairing_code_text(s->pairing->code)},
                           {"fingerprint", s->connection.fingerprint}});
}

void Runtime::accept_pairing(const std::string &peer_id) {
    for (auto &[id, s] : sessions_) {
        if (!s.pairing || s.peer_id() != peer_id) continue;
        if (s.pairing->stage == PairingState::Stage::Confirming && !s.pairing->accepted_here) {
            s.pairing->accepted_here = true;
            s.connection.send_control(protocol::PairAccept{});
        }
        finish_pairing(id);
        return;
    }
}

void Runtime::pair_accepted(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || !s->pairing) return;
    if (s->pairing->stage != PairingState::Stage::Confirming) {
        pairing_failed(id, "a pairing acceptance before the code");
        return;
    }
    s->pairing->accepted_there = true;
    finish_pairing(id);
}

void Runtime::finish_pairing(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || !s->pairing || !s->pairing->accepted_here || !s->pairing->accepted_there) return;
    s->pairing.reset();
    if (!s->peer_id()) return;
    const std::string peer_id = *s->peer_id();
    trust_.trust(peer_id, s->connection.fingerprint);
    events.emit_value(
        Json{{"event", "paired"}, {"peer_id", peer_id}, {"fingerprint", s->connection.fingerprint}});
    if (!s->admitted)
        admit(id);
    else
        note_proven(*s);
    report_pairing_requests();
}

void Runtime::reject_pairing(const std::string &peer_id) {
    for (auto &[id, s] : sessions_) {
        if (!s.pairing || s.peer_id() != peer_id) continue;
        s.connection.close(1);
        close_session(id, reason::text::pairing_declined, true);
        return;
    }
}

void Runtime::pairing_failed(std::uint64_t id, const std::string &problem) {
    Session *s = find_session(id);
    if (!s) return;
    events.emit_error(who(*s) + " sent " + problem + reason::error_phrase::pairing_refused);
    refuse_session(id, reason::text::pairing_failed);
}

void Runtime::pairing_abandoned(const Session &s, const std::string &reason) {
    // Ends that come from this device's own state, not from the other one; a pairing that
    // gave way to the user's own is not held against its device either.
    static const char *const blameless[] = {reason::text::core_stopped, reason::text::going_to_sleep,
                                            "too many sessions", reason::text::duplicate_connection,
                                            reason::text::pairing_busy};
    if (s.dialled_by_user() ||
        std::find(std::begin(blameless), std::end(blameless), reason) != std::end(blameless))
        return;
    const Instant t = now();
    trust_.hold(s.connection.fingerprint, t);
    // The user turned the question down: whoever asks next waits. A question that stood
    // unanswered says nothing of the user's wish, and holds nobody else back.
    const bool shown = s.pairing && s.pairing->stage == PairingState::Stage::Confirming &&
                       !(s.peer_id() && trust_.asked_for_recently(*s.peer_id(), t));
    if (shown && reason == reason::text::pairing_declined) trust_.question_declined(t);
}

bool Runtime::pairing_with(const std::string &peer_id) const {
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto &entry) {
        return entry.second.pairing && entry.second.peer_id() == peer_id;
    });
}

void Runtime::report_pairing_requests() {
    const Instant t = now();
    Trust::RequestsReport report;
    report.paused = !trust_.may_ask(t);
    if (report.paused) report.resumes = trust_.questions_resume();
    bool pairing = false;
    for (const auto &[id, s] : sessions_) {
        if (!s.pairing) continue;
        pairing = true;
        if (!s.dialled_by_user() && !(s.peer_id() && trust_.asked_for_recently(*s.peer_id(), t)))
            report.busy = true;
    }
    // Who was turned away is news only while the pairing that kept it out is under way.
    if (!pairing) trust_.forget_turned_away();
    report.turned_away = trust_.turned_away();
    if (!trust_.requests_changed(report)) return;
    Json event{{"event", "pairing_requests"}, {"paused", report.paused}, {"busy", report.busy}};
    if (report.resumes)
        event["resumes_in_ms"] =
            std::max<std::int64_t>(0, std::chrono::duration_cast<milliseconds>(*report.resumes - t).count());
    if (report.turned_away)
        event["turned_away"] =
            Json{{"peer_id", report.turned_away->peer_id}, {"name", report.turned_away->name}};
    events.emit_value(event);
}

void Runtime::set_require_pairing(bool required) {
    trust_.set_require_pairing(required);
    if (!required) return;
    std::vector<std::uint64_t> refused;
    for (const auto &[id, s] : sessions_) {
        if (!s.hello_accepted() || (s.pairing && !s.admitted)) continue;
        if (!s.peer_id() || !trust_.trusts(*s.peer_id(), s.connection.fingerprint)) refused.push_back(id);
    }
    for (auto id : refused) refuse_session(id, reason::text::pairing_required);
}

void Runtime::unpair(const std::string &peer_id) {
    if (!trust_.untrust(peer_id)) return;
    trust_.mark_unpaired(peer_id);
    reconnection_.forget_proven(peer_id);
    reconnection_.forget_distrusted(peer_id);
    reconnection_.forget_announced(peer_id);
    events.emit_value(Json{{"event", "unpaired"}, {"peer_id", peer_id}, {"by_peer", false}});
    if (!trust_.require_pairing()) return;
    std::vector<std::uint64_t> refused;
    for (const auto &[id, s] : sessions_)
        if (s.peer_id() == peer_id) refused.push_back(id);
    for (auto id : refused) refuse_session(id, reason::text::unpaired);
}

void Runtime::unpaired_by_peer(const std::string &peer_id) {
    if (!trust_.untrust(peer_id)) return;
    trust_.mark_unpaired(peer_id);
    reconnection_.forget_proven(peer_id);
    reconnection_.forget_distrusted(peer_id);
    reconnection_.forget_announced(peer_id);
    events.emit_value(Json{{"event", "unpaired"}, {"peer_id", peer_id}, {"by_peer", true}});
}

void Runtime::turn_away_unpaired(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s) return;
    s->connection.close(3);
    close_session(id, reason::text::unpaired, false);
}

}  // namespace runtime
