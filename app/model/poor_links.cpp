#include "model/poor_links.h"

#include <algorithm>

namespace model {

namespace {

constexpr auto minute = std::chrono::minutes(1);
// A stranger's sessions come and go by the thousand; only a connected device's link is
// reported, and a disconnection forgets it: the bound holds should a session end unreported.
constexpr std::size_t max_links = 256;
// Reports come once a second: a minute holds no more, should the core report more often.
constexpr std::size_t max_seconds = 64;

std::string of(std::uint64_t part, std::uint64_t whole, const char *what) {
    return std::to_string(part) + " of " + std::to_string(whole) + " " + what;
}

}  // namespace

void LinkSigns::add(const LinkSigns &other) {
    sent += other.sent;
    lost += other.lost;
    batches += other.batches;
    late += other.late;
    worst_round_trip_ms = std::max(worst_round_trip_ms, other.worst_round_trip_ms);
}

std::string describe(const LinkSigns &s) {
    std::string out;
    const auto sign = [&out](const std::string &words) { out += (out.empty() ? "" : ", ") + words; };
    if (s.lost > 0)
        sign(s.lost <= s.sent ? of(s.lost, s.sent, "packets lost")
                              : std::to_string(s.lost) + " packets lost");
    if (s.late > 0) sign(of(s.late, s.batches, "input batches late"));
    if (s.worst_round_trip_ms >= 50)
        sign("round trip up to " + std::to_string(static_cast<std::int64_t>(s.worst_round_trip_ms)) + " ms");
    return out.empty() ? "paced" : out;
}

PoorLinks::Told PoorLinks::report(const std::string &peer_id, const LinkSigns &second,
                                  Clock::time_point now) {
    auto found = links_.find(peer_id);
    if (found == links_.end()) {
        if (links_.size() >= max_links) links_.clear();
        links_[peer_id] = Link{now, {{now, second}}};
        return {true, 1, second};
    }
    Link &link = found->second;
    while (!link.minute.empty() &&
           (now - link.minute.front().first >= minute || link.minute.size() >= max_seconds))
        link.minute.pop_front();
    link.minute.emplace_back(now, second);
    if (now - link.told < minute) return {false, 1, second};
    link.told = now;
    Told told{true, static_cast<int>(link.minute.size()), {}};
    for (const auto &[at, signs] : link.minute) told.signs.add(signs);
    return told;
}

void PoorLinks::forget(const std::string &peer_id) { links_.erase(peer_id); }

}  // namespace model
