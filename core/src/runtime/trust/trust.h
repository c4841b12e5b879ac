// Which devices this one trusts, each by the certificate it was paired with; which ones it
// was paired with and is no longer; whether other devices must pair before they are let in;
// and who may ask the user to pair, and when.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model.h"
#include "runtime/clock.h"
#include "runtime/trust/holds.h"

namespace runtime {

class Trust {
public:
    // The trusted and the unpaired peers and the setting the host keeps.
    Trust(const std::vector<model::TrustedPeer> &peers, const std::vector<std::string> &unpaired,
          bool require_pairing);

    // Whether the peer is paired, with whatever certificate.
    bool paired(const std::string &peer_id) const { return trusted_.count(peer_id) != 0; }
    // The certificate the peer was paired with; none when it is not paired.
    std::optional<std::string> certificate(const std::string &peer_id) const;
    // Whether the peer is paired with exactly this certificate.
    bool trusts(const std::string &peer_id, const std::string &fingerprint) const;
    // Whether some paired peer has this certificate.
    bool trusted_certificate(const std::string &fingerprint) const;
    bool empty() const { return trusted_.empty(); }
    void trust(const std::string &peer_id, const std::string &fingerprint) {
        trusted_[peer_id] = fingerprint;
        unpaired_.erase(peer_id);
    }
    // Says whether the peer was paired.
    bool untrust(const std::string &peer_id) { return trusted_.erase(peer_id) != 0; }

    // Devices whose pairing ended, by the user here or by the device itself: the user's
    // choice, kept by the host. Such a device is neither dialled nor asked to pair by this
    // one until the user asks to connect to it or they pair again; a request of its own
    // is asked like any other.
    bool unpaired(const std::string &peer_id) const { return unpaired_.count(peer_id) != 0; }
    void mark_unpaired(const std::string &peer_id) { unpaired_.insert(peer_id); }

    bool require_pairing() const { return require_pairing_; }
    void set_require_pairing(bool required) { require_pairing_ = required; }

    // Certificates that let a pairing go unfinished wait before they may start another.
    void hold(const std::string &fingerprint, Instant now) { holds_.hold(fingerprint, now); }
    bool held(const std::string &fingerprint, Instant now) const { return holds_.held(fingerprint, now); }
    void forget_old_holds(Instant now) { holds_.forget_old(now); }

    // Unsolicited pairing questions, whoever asks them.
    bool may_ask(Instant now) const { return pace_.may_ask(now); }
    void question_declined(Instant now) { pace_.declined(now); }
    // The user asked to connect to the peer: its pairing may be asked again.
    void asked_for(const std::string &peer_id, Instant now) {
        unpaired_.erase(peer_id);
        pace_.asked_for(peer_id, now);
    }
    bool asked_for_recently(const std::string &peer_id, Instant now) const {
        return pace_.asked_for_recently(peer_id, now);
    }
    // When unsolicited questions may be asked again after a decline; none before one.
    std::optional<Instant> questions_resume() const { return pace_.resumes(); }

    // A device whose request was turned away because another pairing was under way, named
    // as its connection named itself.
    struct TurnedAway {
        std::string peer_id;
        std::string name;
        friend bool operator==(const TurnedAway &, const TurnedAway &) = default;
    };
    // Only the first one is kept until no pairing is under way: a stranger asking under a
    // new id every time neither grows this nor changes what the user is told.
    void turned_away(std::string peer_id, std::string name) {
        if (!turned_away_) turned_away_ = TurnedAway{std::move(peer_id), std::move(name)};
    }
    void forget_turned_away() { turned_away_.reset(); }
    const std::optional<TurnedAway> &turned_away() const { return turned_away_; }

    // What the host hears of unsolicited requests ("pairing_requests"): whether they are
    // refused now after a decline (`paused`, until `resumes`), whether one of them holds the
    // one place for a pairing (`busy`), and who was turned away meanwhile.
    struct RequestsReport {
        bool paused = false;
        bool busy = false;
        std::optional<Instant> resumes;
        std::optional<TurnedAway> turned_away;
        friend bool operator==(const RequestsReport &, const RequestsReport &) = default;
    };
    // Whether `report` differs from what the host was told last; it is told now.
    bool requests_changed(const RequestsReport &report) {
        if (report == reported_) return false;
        reported_ = report;
        return true;
    }

private:
    // Peer id -> certificate fingerprint, in lower case.
    std::map<std::string, std::string> trusted_;
    // Only ever a device paired before, so strangers cannot grow it.
    std::set<std::string> unpaired_;
    bool require_pairing_ = true;
    PairingHolds holds_;
    QuestionPace pace_;
    std::optional<TurnedAway> turned_away_;
    RequestsReport reported_;
};

// How long a device once paired may stay connected without asking to pair or being asked.
inline constexpr seconds unpaired_wait{10};

}  // namespace runtime
