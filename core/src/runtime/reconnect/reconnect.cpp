// Sleep, network changes and the automatic reconnection to known peers.
#include <algorithm>
#include <future>
#include <memory>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

void Runtime::will_sleep() {
    reconnection_.will_sleep(now());
    std::vector<std::uint64_t> ids;
    // The goodbyes are on the wire before any session is reported ended: the program lets the
    // system sleep once none is left, and a frozen computer tells no one. The closes run on
    // the endpoint's threads, so this waits for them, briefly: sleep will not wait for long.
    std::vector<std::future<void>> goodbyes;
    for (const auto &[id, s] : sessions_) {
        ids.push_back(id);
        auto sent = std::make_shared<std::promise<void>>();
        goodbyes.push_back(sent->get_future());
        s.connection.close(0, [sent] { sent->set_value(); });
    }
    const auto limit = std::chrono::steady_clock::now() + reconnect::goodbye_limit;
    for (auto &sent : goodbyes) sent.wait_until(limit);
    // Not a final reason: the peers keep their back-off and come back after the window.
    for (auto id : ids) close_session(id, reason::text::going_to_sleep, true);
}

bool Runtime::asleep() const { return reconnection_.asleep(now()); }

void Runtime::network_changed() {
    reconnection_.woke();
    reconnection_.forget_back_off();
    const Instant t = now();
    // Sessions that may have lost their path end soon unless the peer is heard again.
    if (t.time_since_epoch() >= reconnect::stale_after_change) {
        const Instant stale = t - reconnect::stale_after_change;
        for (auto &[id, s] : sessions_)
            if (s.hello_accepted()) s.last_heard = std::min(s.last_heard, stale);
    }
    auto_connect();
    // Names may resolve elsewhere on the new network.
    manual_.manual_network_changed();
}

void Runtime::resume_auto_connect(const std::string &peer_id) { reconnection_.resume(peer_id); }

namespace {
bool wanted(const Runtime &rt, const std::string &peer_id) {
    if (rt.reconnection().stopped(peer_id) || rt.trust().unpaired(peer_id)) return false;
    return rt.trust().paired(peer_id) || (rt.layout().placed(peer_id) && !rt.trust().require_pairing());
}
}  // namespace

void Runtime::auto_connect() {
    if (asleep()) return;
    std::set<std::string> candidates;
    if (config->auto_connect)
        for (const auto &[peer_id, record] : peer_table_.peers())
            if (wanted(*this, peer_id)) candidates.insert(peer_id);
    auto connected = [this](const std::string &peer_id) { return session_of(peer_id, false) != nullptr; };
    for (const auto &peer_id : reconnection_.due(candidates, now(), config->device_id, connected))
        dial(peer_id, true);
}

void Runtime::auto_connect_to(const std::string &peer_id) {
    if (asleep() || !config->auto_connect || !peer_table_.heard(peer_id) || !wanted(*this, peer_id)) return;
    if (session_of(peer_id, false)) return;
    if (reconnection_.due_one(peer_id, now(), config->device_id))
        dial(peer_id, true);
    else if (const auto *retry = reconnection_.retry(peer_id); retry && !reconnection_.dialing(peer_id))
        // The upkeep's next tick would come up to a second late; a peer that restarted
        // waits for this dial.
        auto_connect_at(peer_id, retry->next);
}

void Runtime::auto_connect_at(const std::string &peer_id, Instant when) {
    run_at(when, [peer_id](Runtime &rt) { rt.auto_connect_to(peer_id); });
}

}  // namespace runtime
