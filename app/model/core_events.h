// How the core's events become the model's state: one event at a time, in the order the
// core emitted them, on the main thread. Devices, sessions and control, pairing, placement
// and the core's run state are handled here; the clipboard and file events go to the
// file coordinator. The state only the core's events change is kept here (the devices
// discovery reports, the sessions, the pairings under way, the manual addresses' status);
// what the model's commands change as well is changed through the model's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDateTime>
#include <QObject>

#include "arrangement/world.h"
#include "bridge/core_bridge.h"
#include "bridge/events.h"
#include "input/input_sharing.h"
#include "model/data_links.h"
#include "model/model_state.h"
#include "model/peer_list.h"
#include "model/poor_links.h"
#include "model/prompt_queue.h"

namespace model {

class FileCoordinator;

// Where a pairing with a peer stands while it is not settled: the question is before
// this user, or this user confirmed and the peer's user has yet to.
enum class Pairing { asked, confirmed };

// What the core last said of pairing requests that nobody here asked for.
struct PairingRequests {
    bool paused = false;               // refused for now: this user declined one a short while ago
    std::optional<QDateTime> resumes;  // while paused: when they are asked again, when the core said
    // A device turned away while a pairing was under way, until none is.
    std::optional<bridge::TurnedAway> turned_away;
    bool dismissed = false;  // the user closed the notice that says so, until this changes
    bool noticed() const { return (paused || turned_away) && !dismissed; }
    friend bool operator==(const PairingRequests &, const PairingRequests &) = default;
};

class CoreEvents : public QObject {
    Q_OBJECT
public:
    // Devices whose rows say where another device answered, at most (only dials the user
    // asked for are told, one per device).
    static constexpr std::size_t maxAnsweredElsewhere = 64;

    // Everything given outlives this.
    CoreEvents(ModelState &model, bridge::CoreBridge &core, PromptQueue &prompts, input::InputSharing &input,
               FileCoordinator &files, std::chrono::milliseconds data_link_grace = DataLinks::default_grace);

    void received(const bridge::CoreEventEnvelope &event);

    const PeerList &peers() const { return peers_; }
    const std::map<std::string, bridge::PeerSession> &sessions() const { return sessions_; }
    const std::map<std::string, Pairing> &pairings() const { return pairings_; }
    // Where another device answered the last dial of a device, until it is announced anew
    // ("peer_up"), dialled again or connected (changes with `sessionsChanged`).
    const std::map<std::string, std::string> &answeredElsewhere() const { return answeredElsewhere_; }
    const PairingRequests &pairingRequests() const { return requests_; }
    // Whether the clipboard and files get through to each connected device.
    DataLinks &dataLinks() { return dataLinks_; }
    const DataLinks &dataLinks() const { return dataLinks_; }
    void dismissPairingRequests();
    const std::vector<bridge::ManualAddressStatus> &manualAddresses() const { return manualAddressStatus_; }
    // Whether discovery sees the device now.
    bool isDiscovered(const std::string &peer_id) const { return discoveredAt_.count(peer_id) != 0; }
    // When discovery first saw the device, as a running count; 0 for one never seen.
    std::uint64_t discoveredAt(const std::string &peer_id) const;

    // The core starts again: what the old one reported is gone, and observers are told of
    // the sessions, the devices and the transfers even when there were none.
    void restart();
    // The user asked for a session: it shows as connecting until the core reports.
    void openSession(const std::string &peer_id);
    // The request could not be handed to the core.
    void dropSession(const std::string &peer_id);

signals:
    void peersChanged();
    void sessionsChanged();
    void pairingsChanged();
    void manualAddressStatusChanged();
    void peerActive();
    void lockRequested();
    // The core could not start: another socket holds its connection port.
    void controlPortTaken();

private:
    // Stores the value and emits the signal only when it differs.
    template <typename T>
    void assign(T &field, T value, void (CoreEvents::*changed)()) {
        if (field == value) return;
        field = std::move(value);
        emit(this->*changed)();
    }

    // Writes what happened with which device to the program's log, before the event
    // changes the state (a device that goes away is still known by its name).
    void log(const bridge::CoreEventEnvelope &event);
    // The core's text made plain, each device id in it named as the log names devices.
    QByteArray namingDevices(const std::string &text) const;
    void onStopped();
    void onError(const bridge::CoreEventEnvelope &event);
    void onPeerUp(const bridge::Peer &peer);
    void onConnected(const bridge::Peer &peer);
    void onIdentityCreated();
    // The device paired with this computer's identity, or this user unpaired it: it no longer
    // counts among the devices that know only an earlier one. (A session that connects proves
    // nothing: this side admits the device before the device has checked this one.)
    void recognised(const std::string &peer_id);
    // A refusal by a device that knows only an earlier identity of this computer.
    bool refusesNewIdentity(const bridge::CoreEventEnvelope &event) const;
    static QString new_identity_refused();
    void onDisconnected(const bridge::CoreEventEnvelope &event);
    void onRemoteControlEvent(const bridge::CoreEventEnvelope &event);
    void onRemoteControl(const std::string &peer_id, bool on);
    void onControlRevoked(const bridge::CoreEventEnvelope &event);
    void onPeerDisplays(const std::string &peer_id, const std::vector<arrangement::Display> &displays);
    void onPlacementChanged(const bridge::CoreEventEnvelope &event);
    void onPairingRequested(const bridge::CoreEventEnvelope &event);
    void setPairing(const std::string &peer_id, std::optional<Pairing> pairing);
    // The device is announced anew, dialled again or connected: where another device answered
    // is history.
    void forgetAnsweredElsewhere(const std::string &peer_id);
    // Whether a peer drives this computer now, as input sharing needs to know.
    void updateDriven();
    // Whether this user saw a pairing with the device under way: the core asked them to
    // confirm its code, or they asked for the session themselves.
    bool pairingSeen(const std::string &peer_id) const;

    ModelState &m_;
    bridge::CoreBridge &core_;
    PromptQueue &prompts_;
    input::InputSharing &input_;
    FileCoordinator &files_;

    PeerList peers_;
    // When each discovered device was first discovered, as a running count.
    std::map<std::string, std::uint64_t> discoveredAt_;
    std::uint64_t discoverCount_ = 0;
    std::map<std::string, bridge::PeerSession> sessions_;
    std::map<std::string, Pairing> pairings_;
    std::map<std::string, std::string> answeredElsewhere_;
    PairingRequests requests_;
    std::vector<bridge::ManualAddressStatus> manualAddressStatus_;
    // Devices whose session a refusal ended while this computer was pairing with them,
    // until the session's end is handled.
    std::set<std::string> refusedWhilePairing_;
    // Devices whose pairing code the core asked this user to confirm, until that pairing or
    // the session ends.
    std::set<std::string> pairingsAsked_;
    // Devices whose connection ended before any pairing question, until the session's end
    // is handled (the line of the pairing's end told it; nothing this user saw ended).
    std::set<std::string> endedUnasked_;
    DataLinks dataLinks_;
    // A link that stays poor is reported every second, and told once a minute.
    PoorLinks poorLinks_;
};

}  // namespace model
