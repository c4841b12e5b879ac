// Who may put a pairing question in front of the user that the user did not ask for.
//
// Only one pairing runs at a time, so a device that asks again at once after its pairing went
// unfinished (declined, lapsed, or given up by the device itself) could keep every other one
// out and put the same question up over and over. Such a device waits before it may ask
// again; it is recognised by its certificate alone, the one thing it has proved: an id is only
// claimed, and an address may be shared with a real device.
//
// A stranger can come back with a new certificate every time, so unsolicited questions are
// also paced as a class: after the user declined one, the next may come only after a pause,
// longer while declines go on. A question left to lapse says nothing of the user's wish and
// starts no pause: the next device is asked at once.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "runtime/clock.h"

namespace runtime {

class PairingHolds {
public:
    static constexpr seconds first_hold{30};
    static constexpr seconds longest_hold{600};
    static constexpr std::size_t capacity = 512;

    // Holds the certificate off from `now`: for `first_hold`, or twice as long as its last
    // hold while that one is still remembered (up to `longest_hold`).
    void hold(const std::string &fingerprint, Instant now);
    // Whether the certificate is held off at `now`.
    bool held(const std::string &fingerprint, Instant now) const;
    // Forgets holds that ended as long ago as they lasted: the next one starts short again.
    void forget_old(Instant now);
    std::size_t size() const { return holds_.size(); }

private:
    struct Hold {
        Instant until;
        seconds length;
        Instant forgotten() const { return until + length; }
    };
    void erase(std::map<std::string, Hold>::iterator it);

    std::map<std::string, Hold> holds_;
    // (when forgotten, fingerprint): the oldest first, for forgetting and for making room.
    std::set<std::pair<Instant, std::string>> by_age_;
};

// The pace of unsolicited pairing questions, whoever asks them.
class QuestionPace {
public:
    static constexpr seconds first_pause{30};
    static constexpr seconds longest_pause{600};
    // Declines count as going on while the next comes within this long after the pause ends:
    // a question that waits out the pause may stand unanswered for its whole lifetime.
    static constexpr seconds remembered{150};

    // The user declined an unsolicited question at `now`: none more until a pause has
    // passed, twice the last one while declines go on (up to `longest_pause`).
    void declined(Instant now);
    // Whether an unsolicited question may be asked at `now`.
    bool may_ask(Instant now) const { return !until_ || now >= *until_; }
    // When the last pause ends (or ended); none before the first decline.
    std::optional<Instant> resumes() const { return until_; }

    // The user asked to connect to the peer: a request under its id that comes within
    // `asked_window` (the other device's user may have to ask from there) is no stranger's
    // question and is not paced. Only the newest `asked_capacity` requests are kept.
    static constexpr seconds asked_window{120};
    static constexpr std::size_t asked_capacity = 64;
    void asked_for(const std::string &peer_id, Instant now);
    bool asked_for_recently(const std::string &peer_id, Instant now) const;

private:
    std::optional<Instant> until_;
    seconds pause_{0};
    std::map<std::string, Instant> asked_;
};

}  // namespace runtime
