// Sleep, network changes and the automatic reconnection to known peers.
#include <algorithm>

#include "reason_texts.h"
#include "runtime/state.h"

namespace runtime {

void Runtime::will_sleep() {
    asleep_until = now() + reconnect::sleep_window;
    std::vector<std::uint64_t> ids;
    for (const auto &[id, s] : sessions) ids.push_back(id);
    // Not a final reason: the peers keep their back-off and come back after the window.
    for (auto id : ids) close_session(id, reason::text::going_to_sleep, true);
}

bool Runtime::asleep() const { return asleep_until && now() < *asleep_until; }

void Runtime::network_changed() {
    asleep_until.reset();
    retries.clear();
    const Instant t = now();
    // Sessions that may have lost their path end soon unless the peer is heard again.
    if (t.time_since_epoch() >= reconnect::stale_after_change) {
        const Instant stale = t - reconnect::stale_after_change;
        for (auto &[id, s] : sessions)
            if (s.hello_accepted()) s.last_heard = std::min(s.last_heard, stale);
    }
    auto_connect();
}

void Runtime::resume_auto_connect(const std::string &peer_id) {
    stopped.erase(peer_id);
    retries.erase(peer_id);
}

void Runtime::auto_connect() {
    if (asleep()) return;
    std::set<std::string> candidates;
    if (config->auto_connect) {
        for (const auto &[peer_id, record] : peers) {
            if (stopped.count(peer_id)) continue;
            auto placed = placements.find(peer_id);
            bool placed_with_offset = placed != placements.end() && placed->second.offset.has_value();
            if (trusted.count(peer_id) || (placed_with_offset && !require_pairing))
                candidates.insert(peer_id);
        }
    }
    std::erase_if(retries, [&](const auto &item) { return !candidates.count(item.first); });

    const Instant t = now();
    for (const auto &peer_id : candidates) {
        if (dialing.count(peer_id)) continue;
        if (session_of(peer_id, false)) continue;
        auto [it, created] = retries.try_emplace(peer_id);
        reconnect::Retry &retry = it->second;
        if (created)
            retry = reconnect::Retry{sorts_before(config->device_id, peer_id) ? t : t + seconds(2), 0};
        if (t < retry.next) continue;
        retry.next = t + reconnect::delay(retry.attempts);
        dial(peer_id, true);
    }
}

}  // namespace runtime
