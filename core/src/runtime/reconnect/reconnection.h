// Whom the core dials on its own and when: the dials in flight, each peer's back-off, the
// peers left alone until the user acts, and the window after the system said it sleeps.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/ip/udp.hpp>

#include "runtime/clock.h"

namespace runtime {

namespace reconnect {
struct Retry {
    Instant next;
    std::uint32_t attempts = 0;
    // When this step of the back-off began: a hurried dial (`Reconnection::due_now`) comes
    // no earlier. Set while the step's dial was hurried: when the step would have ended.
    Instant step_start;
    std::optional<Instant> hurried_from;
    // Asked to hurry while a dial was in flight: the step that dial's failure begins is hurried.
    bool hurry_after_dial = false;
};

// How long the core refuses connections and dials nobody after the system said it sleeps.
inline constexpr std::chrono::seconds sleep_window{15};
// How long the core waits, as the system goes to sleep, for its goodbyes to be sent.
inline constexpr std::chrono::milliseconds goodbye_limit{500};
// An endpoint whose answerer failed to prove the paired device dialled there is not dialled
// by itself for this long after the failure; kept for this many endpoints per device and
// this many devices (the oldest give way).
inline constexpr std::chrono::seconds distrusted_for{60};
inline constexpr std::size_t max_distrusted_per_peer = 4;
inline constexpr std::size_t max_distrusted_peers = 64;
// After a network change a session counts as last heard at least this long ago.
inline constexpr std::chrono::seconds stale_after_change{5};
// The wait before the next automatic dial: 1, 2, 4, 8, 16, then 30 s.
inline std::chrono::seconds delay(std::uint32_t attempts) {
    return std::min(std::chrono::seconds(1LL << std::min<std::uint32_t>(attempts, 5)),
                    std::chrono::seconds(30));
}
}  // namespace reconnect

// Byte-string order of device ids: the first differing byte decides, a proper prefix sorts first.
// Of two devices, the one whose id sorts first dials first.
inline bool sorts_before(const std::string &a, const std::string &b) { return a < b; }

class Reconnection {
public:
    // Dials in flight, each automatic or asked for by the user. A peer may be dialled at more
    // than one address at once; its dial lasts until the last result came.
    void dial_started(const std::string &peer_id, bool automatic);
    bool dialing(const std::string &peer_id) const { return dialing_.count(peer_id) != 0; }
    // Whether the dial in flight to the peer is an automatic one; none when there is none.
    std::optional<bool> dial_automatic(const std::string &peer_id) const;
    // The user asked for a dial that runs already: it is no longer automatic. Says whether it was.
    std::optional<bool> dial_asked_for(const std::string &peer_id);
    // One result of the dial came: whether it was automatic, none when no dial ran.
    std::optional<bool> dial_ended(const std::string &peer_id);
    // The user gave the dial up: its results, when they come, are dropped.
    void dial_given_up(const std::string &peer_id) { dialing_.erase(peer_id); }
    std::vector<std::string> dialled_peers() const;

    // Peers left alone until the user acts again.
    bool stopped(const std::string &peer_id) const { return stopped_.count(peer_id) != 0; }
    void stop(const std::string &peer_id);
    // The user acts again: dialled like a new peer.
    void resume(const std::string &peer_id);
    // Forgets that the peer was stopped (a device nothing else knows about), keeping its back-off.
    void forget_stop(const std::string &peer_id) { stopped_.erase(peer_id); }

    // Back-off.
    const reconnect::Retry *retry(const std::string &peer_id) const;
    // A dial failed or a session ended: the first time the peer waits 1 s (3 s when the other
    // side dials first, see `sorts_before`), then each time longer.
    void back_off(const std::string &peer_id, Instant now, const std::string &own_id);
    // A network change: every peer is dialled as if new.
    void forget_back_off() { retries_.clear(); }
    // The automatic dials due now among `candidates` (in their order), leaving out peers being
    // dialled or `connected`; a candidate seen the first time is due at once when this device
    // dials first, else after 2 s. The back-off of peers no longer candidates is forgotten.
    std::vector<std::string> due(const std::set<std::string> &candidates, Instant now,
                                 const std::string &own_id,
                                 const std::function<bool(const std::string &)> &connected);
    // The same for one candidate that is not connected, leaving every other peer's back-off
    // as it is: whether it is due now.
    bool due_one(const std::string &peer_id, Instant now, const std::string &own_id);

    // Where a paired peer last proved its identity: the address of a connection on which it
    // showed its paired certificate, with its control port. Announcements, which anyone can
    // send, never move it; dials try it beside the announced address.
    void proven_at(const std::string &peer_id, const asio::ip::udp::endpoint &at);
    const asio::ip::udp::endpoint *proven(const std::string &peer_id) const;
    void forget_proven(const std::string &peer_id) { proven_.erase(peer_id); }
    // The peer was heard again where it proved itself: its back-off, if any, is due now, at
    // most once per step of the back-off. A hurried dial that fails begins the next step
    // where the hurried one would have ended, so a peer whose dials keep failing is still
    // dialled once per step, 2, 4, 8, 16 and 30 s apart. While a dial of the peer is in
    // flight, the hurry applies to the step that dial's failure begins.
    void due_now(const std::string &peer_id, Instant now);

    // Another device answered a dial of the paired peer at `at` (address and control port):
    // for a while automatic dials leave that endpoint out, unless the peer is announced there
    // under its paired certificate. Where the peer proves itself is trusted again at once.
    void distrust(const std::string &peer_id, const asio::ip::udp::endpoint &at, Instant now);
    bool distrusted(const std::string &peer_id, const asio::ip::udp::endpoint &at, Instant now) const;
    // Forgets what is over by `now`, or everything about the peer.
    void forget_distrusted(Instant now);
    void forget_distrusted(const std::string &peer_id) { distrusted_.erase(peer_id); }

    // Where the paired peer was last announced outside the endpoints distrusted for it: an
    // automatic dial goes there too while the latest announcement comes from one of those.
    void announced_at(const std::string &peer_id, const asio::ip::udp::endpoint &at, Instant now);
    const asio::ip::udp::endpoint *announced(const std::string &peer_id) const;
    void forget_announced(const std::string &peer_id) { announced_.erase(peer_id); }

    // The system goes to sleep: nobody is dialled nor let in for the window after `now`.
    void will_sleep(Instant now) { asleep_until_ = now + reconnect::sleep_window; }
    void woke() { asleep_until_.reset(); }
    bool asleep(Instant now) const { return asleep_until_ && now < *asleep_until_; }

private:
    struct Dial {
        bool automatic = false;
        std::uint32_t pending = 0;
    };
    std::map<std::string, Dial> dialing_;
    std::map<std::string, asio::ip::udp::endpoint> proven_;
    struct Distrusted {
        asio::ip::udp::endpoint at;
        Instant until;
    };
    std::map<std::string, std::vector<Distrusted>> distrusted_;
    std::map<std::string, asio::ip::udp::endpoint> announced_;
    std::map<std::string, reconnect::Retry> retries_;
    std::set<std::string> stopped_;
    std::optional<Instant> asleep_until_;
};

}  // namespace runtime
