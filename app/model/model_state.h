// What the model's parts (the core-event handling, the file coordinator) may read and
// change of the state they share with the model itself. The model implements it; each
// change stores the value and tells the model's signal when it differs, as the model's
// own commands do.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include <QByteArray>
#include <QString>

#include "arrangement/placement.h"
#include "bridge/events.h"
#include "model/settings.h"

namespace model {

class ModelState {
public:
    virtual const AppSettings &settings() const = 0;
    virtual const bridge::CoreRunState &coreState() const = 0;
    virtual const std::map<std::string, bridge::TrustedPeer> &trustedPeers() const = 0;
    // Whether the other device ended the pairing with this one.
    virtual bool unpairedThere(const std::string &peer_id) const = 0;
    virtual const std::map<std::string, bridge::Peer> &knownPeers() const = 0;
    // Paired devices that know only an earlier identity of this computer, until they pair
    // again or accept this one.
    virtual const std::set<std::string> &oldIdentityPeers() const = 0;
    virtual const std::optional<std::string> &controlledPeerID() const = 0;
    // Never connected, paired or placed.
    virtual bool isStranger(const std::string &peer_id) const = 0;
    // A device's name as the windows show it, made safe; "The other device" for none.
    virtual QString name(const std::optional<std::string> &peer_id) const = 0;
    // A device as the log names it: "name (id)", the name (the one given, else the one
    // known) made safe to show; the id alone while no name is known.
    virtual QByteArray logged(const std::string &peer_id,
                              const std::optional<std::string> &name = {}) const = 0;

    virtual void setLastError(std::optional<QString> text) = 0;
    // Shows the text as the last error, as the notice that the pairing with the peer ended;
    // it goes when a pairing with that peer begins (withdrawUnpairNotice).
    virtual void tellUnpaired(const std::string &peer_id, QString text) = 0;
    // A pairing with the peer begins (its question is asked, or the user connects to it):
    // the notice that their pairing ended, while it is the last error, goes.
    virtual void withdrawUnpairNotice(const std::string &peer_id) = 0;
    virtual void setCoreState(bridge::CoreRunState state) = 0;
    // Paired with the peer's certificate's fingerprint, or (none) no longer; kept.
    virtual void setTrusted(const std::string &peer_id, std::optional<std::string> fingerprint) = 0;
    // The pairing with the peer ended, by this user or (`by_peer`) by the other device; or
    // (none) that no longer holds: the user connected to it, or they paired again. Kept.
    virtual void setUnpaired(const std::string &peer_id, std::optional<bool> by_peer) = 0;
    // Kept.
    virtual void setOldIdentityPeers(std::set<std::string> peers) = 0;
    // The core decided where the peer is placed; kept, and the arrangement follows.
    virtual void setPlacement(arrangement::PlacementRecord record) = 0;
    // Remembers the device among the known ones; `connected`: a session with it is
    // connected now.
    virtual void remember(const bridge::Peer &peer, bool connected) = 0;
    // The sessions or a device's displays changed: input sharing gets the new arrangement.
    virtual void refreshArrangement() = 0;

protected:
    ~ModelState() = default;
};

}  // namespace model
