#include "runtime/reconnect/reconnection.h"
#include "runtime/map_access.h"

#include <algorithm>
#include <utility>

namespace runtime {

void Reconnection::dial_started(const std::string &peer_id, bool automatic) {
    Dial &d = dialing_[peer_id];
    d.automatic = automatic;
    ++d.pending;
}

std::optional<bool> Reconnection::dial_automatic(const std::string &peer_id) const {
    auto d = dialing_.find(peer_id);
    if (d == dialing_.end()) return std::nullopt;
    return d->second.automatic;
}

std::optional<bool> Reconnection::dial_asked_for(const std::string &peer_id) {
    auto d = dialing_.find(peer_id);
    if (d == dialing_.end()) return std::nullopt;
    return std::exchange(d->second.automatic, false);
}

std::optional<bool> Reconnection::dial_ended(const std::string &peer_id) {
    auto d = dialing_.find(peer_id);
    if (d == dialing_.end()) return std::nullopt;
    bool automatic = d->second.automatic;
    if (--d->second.pending == 0) dialing_.erase(d);
    return automatic;
}

std::vector<std::string> Reconnection::dialled_peers() const {
    std::vector<std::string> out;
    for (const auto &[peer_id, dial] : dialing_) out.push_back(peer_id);
    return out;
}

void Reconnection::due_now(const std::string &peer_id, Instant now) {
    auto r = retries_.find(peer_id);
    if (r == retries_.end()) return;
    reconnect::Retry &retry = r->second;
    if (retry.hurried_from || now < retry.step_start) return;
    // A dial in flight may go elsewhere and fail late; its failure would end this step's chance.
    if (dialing_.count(peer_id)) {
        retry.hurry_after_dial = true;
        return;
    }
    if (now >= retry.next) return;
    retry.hurried_from = retry.next;
    retry.next = now;
}

void Reconnection::proven_at(const std::string &peer_id, const asio::ip::udp::endpoint &at) {
    proven_[peer_id] = at;
    if (auto it = distrusted_.find(peer_id); it != distrusted_.end()) {
        std::erase_if(it->second, [&](const Distrusted &d) { return d.at == at; });
        if (it->second.empty()) distrusted_.erase(it);
    }
}

const asio::ip::udp::endpoint *Reconnection::proven(const std::string &peer_id) const {
    return find_in(proven_, peer_id);
}

void Reconnection::announced_at(const std::string &peer_id, const asio::ip::udp::endpoint &at, Instant now) {
    if (!distrusted(peer_id, at, now)) announced_[peer_id] = at;
}

const asio::ip::udp::endpoint *Reconnection::announced(const std::string &peer_id) const {
    return find_in(announced_, peer_id);
}

void Reconnection::distrust(const std::string &peer_id, const asio::ip::udp::endpoint &at, Instant now) {
    const Instant until = now + reconnect::distrusted_for;
    auto it = distrusted_.find(peer_id);
    if (it == distrusted_.end()) {
        if (distrusted_.size() >= reconnect::max_distrusted_peers) {
            // The device whose last distrusted address clears first gives way.
            auto last_until = [](const auto &entry) {
                Instant latest{};
                for (const auto &d : entry.second) latest = std::max(latest, d.until);
                return latest;
            };
            distrusted_.erase(
                std::min_element(distrusted_.begin(), distrusted_.end(), [&](const auto &a, const auto &b) {
                    return last_until(a) < last_until(b);
                }));
        }
        it = distrusted_.emplace(peer_id, std::vector<Distrusted>{}).first;
    }
    auto &addresses = it->second;
    std::erase_if(addresses, [&](const Distrusted &d) { return d.at == at || d.until <= now; });
    if (addresses.size() >= reconnect::max_distrusted_per_peer)
        addresses.erase(std::min_element(addresses.begin(), addresses.end(),
                                         [](const auto &a, const auto &b) { return a.until < b.until; }));
    addresses.push_back(Distrusted{at, until});
}

bool Reconnection::distrusted(const std::string &peer_id, const asio::ip::udp::endpoint &at,
                              Instant now) const {
    const auto *addresses = find_in(distrusted_, peer_id);
    return addresses && std::any_of(addresses->begin(), addresses->end(),
                                    [&](const Distrusted &d) { return d.at == at && now < d.until; });
}

void Reconnection::forget_distrusted(Instant now) {
    for (auto it = distrusted_.begin(); it != distrusted_.end();) {
        std::erase_if(it->second, [&](const Distrusted &d) { return d.until <= now; });
        it = it->second.empty() ? distrusted_.erase(it) : std::next(it);
    }
}

void Reconnection::stop(const std::string &peer_id) {
    stopped_.insert(peer_id);
    retries_.erase(peer_id);
}

void Reconnection::resume(const std::string &peer_id) {
    stopped_.erase(peer_id);
    retries_.erase(peer_id);
}

const reconnect::Retry *Reconnection::retry(const std::string &peer_id) const {
    return find_in(retries_, peer_id);
}

void Reconnection::back_off(const std::string &peer_id, Instant now, const std::string &own_id) {
    auto it = retries_.find(peer_id);
    if (it == retries_.end()) {
        auto delay = seconds(1) + (sorts_before(own_id, peer_id) ? seconds(0) : seconds(2));
        retries_[peer_id] = reconnect::Retry{now + delay, 0, now, std::nullopt};
        return;
    }
    reconnect::Retry &retry = it->second;
    const Instant start = retry.hurried_from ? std::max(now, *retry.hurried_from) : now;
    retry.attempts += 1;
    retry.next = start + reconnect::delay(retry.attempts);
    retry.step_start = start;
    retry.hurried_from.reset();
    if (std::exchange(retry.hurry_after_dial, false)) due_now(peer_id, now);
}

std::vector<std::string> Reconnection::due(const std::set<std::string> &candidates, Instant now,
                                           const std::string &own_id,
                                           const std::function<bool(const std::string &)> &connected) {
    std::erase_if(retries_, [&](const auto &item) { return !candidates.count(item.first); });
    std::vector<std::string> out;
    for (const auto &peer_id : candidates)
        if (!connected(peer_id) && due_one(peer_id, now, own_id)) out.push_back(peer_id);
    return out;
}

bool Reconnection::due_one(const std::string &peer_id, Instant now, const std::string &own_id) {
    if (dialing_.count(peer_id)) return false;
    auto [it, created] = retries_.try_emplace(peer_id);
    reconnect::Retry &retry = it->second;
    if (created)
        retry =
            reconnect::Retry{sorts_before(own_id, peer_id) ? now : now + seconds(2), 0, now, std::nullopt};
    if (now < retry.next) return false;
    retry.next = now + reconnect::delay(retry.attempts);
    return true;
}

}  // namespace runtime
