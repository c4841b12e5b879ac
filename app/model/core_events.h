// How the core's events become the model's state: one event at a time, in the order the
// core emitted them, on the main thread. Devices, sessions and control, pairing, placement
// and the core's run state are handled here; the clipboard and file events go to the
// file coordinator. The state stays the model's.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arrangement/world.h"
#include "bridge/events.h"

namespace model {

class AppModel;

class CoreEvents {
public:
    explicit CoreEvents(AppModel &model) : m_(model) {}

    void received(const bridge::CoreEventEnvelope &event);

private:
    // Writes what happened with which device to the program's log, before the event
    // changes the state (a device that goes away is still known by its name).
    void log(const bridge::CoreEventEnvelope &event);
    void onStopped();
    void onError(const bridge::CoreEventEnvelope &event);
    void onPeerUp(const bridge::Peer &peer);
    void onConnected(const bridge::Peer &peer);
    void onDisconnected(const bridge::CoreEventEnvelope &event);
    void onRemoteControlEvent(const bridge::CoreEventEnvelope &event);
    void onRemoteControl(const std::string &peer_id, bool on);
    void onControlRevoked(const bridge::CoreEventEnvelope &event);
    void onPeerDisplays(const std::string &peer_id, const std::vector<arrangement::Display> &displays);
    void onPlacementChanged(const bridge::CoreEventEnvelope &event);
    void onPairingRequested(const bridge::CoreEventEnvelope &event);

    AppModel &m_;
    // Devices whose session a refusal ended while this computer was pairing with them,
    // until the session's end is handled.
    std::set<std::string> refusedWhilePairing_;
    // When a poor link to each connected device was last written at the info level: a
    // link that stays poor is reported every second, and told once a minute.
    std::map<std::string, std::chrono::steady_clock::time_point> poorLinkTold_;
};

}  // namespace model
