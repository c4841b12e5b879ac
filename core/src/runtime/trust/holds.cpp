#include "runtime/trust/holds.h"

#include <algorithm>

namespace runtime {

void PairingHolds::erase(std::map<std::string, Hold>::iterator it) {
    by_age_.erase({it->second.forgotten(), it->first});
    holds_.erase(it);
}

void PairingHolds::hold(const std::string &fingerprint, Instant now) {
    forget_old(now);
    seconds length = first_hold;
    if (auto old = holds_.find(fingerprint); old != holds_.end()) {
        length = std::min(old->second.length * 2, longest_hold);
        erase(old);
    } else if (holds_.size() >= capacity) {
        // Room for the newest: the hold that would be forgotten first goes.
        erase(holds_.find(by_age_.begin()->second));
    }
    Hold h{now + length, length};
    holds_.emplace(fingerprint, h);
    by_age_.emplace(h.forgotten(), fingerprint);
}

bool PairingHolds::held(const std::string &fingerprint, Instant now) const {
    auto h = holds_.find(fingerprint);
    return h != holds_.end() && now < h->second.until;
}

void PairingHolds::forget_old(Instant now) {
    while (!by_age_.empty() && now >= by_age_.begin()->first) erase(holds_.find(by_age_.begin()->second));
}

void QuestionPace::declined(Instant now) {
    const bool going_on = until_ && now < *until_ + pause_ + remembered;
    pause_ = going_on ? std::min(pause_ * 2, longest_pause) : first_pause;
    until_ = now + pause_;
}

void QuestionPace::asked_for(const std::string &peer_id, Instant now) {
    std::erase_if(asked_, [&](const auto &a) { return now - a.second >= asked_window; });
    asked_[peer_id] = now;
    if (asked_.size() > asked_capacity)
        asked_.erase(std::min_element(asked_.begin(), asked_.end(),
                                      [](const auto &a, const auto &b) { return a.second < b.second; }));
}

bool QuestionPace::asked_for_recently(const std::string &peer_id, Instant now) const {
    auto a = asked_.find(peer_id);
    return a != asked_.end() && now - a->second < asked_window;
}

}  // namespace runtime
