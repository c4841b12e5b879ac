// How the core's events become the model's state: one event at a time, in the order the
// core emitted them, on the main thread.
#include <algorithm>

#include "model/app_model.h"
#include "model/reason_messages.h"
#include "peertext/peer_text.h"

namespace model {

namespace {
QString pair_prompt(const std::string &peer_id) {
    return PromptQueue::pairing_id(QString::fromStdString(peer_id));
}
}  // namespace

void AppModel::core_bridge_received(bridge::CoreBridge &, const bridge::CoreEventEnvelope &e) {
    if (stopped_) return;
    emit coreEventReceived(e);
    using enum bridge::EventKind;
    switch (e.kind) {
    case started:
        assign(coreState_, {bridge::CoreRunState::Kind::running, {}}, &AppModel::coreStateChanged);
        // The identity file was missing and is made anew: the devices this one was paired
        // with know the old certificate and refuse this one.
        if (e.identity_created.value_or(false) && !trustedPeers_.empty())
            setLastError(tr("This device's identity is new: paired devices no longer recognise it and must "
                            "be paired again."));
        return;
    case stopped: onStopped(); return;
    case error: onError(e); return;
    case peer_up:
        if (e.peer) onPeerUp(*e.peer);
        return;
    case peer_down:
        if (!e.peer_id) return;
        discoveredAt_.erase(*e.peer_id);
        if (std::erase_if(peers_, [&](const bridge::Peer &p) { return p.id == *e.peer_id; }))
            emit peersChanged();
        return;
    case manual_addresses:
        assign(manualAddressStatus_, e.addresses.value_or(std::vector<bridge::ManualAddressStatus>{}),
               &AppModel::manualAddressStatusChanged);
        return;
    case connecting:
        if (!e.peer_id || sessions_.count(*e.peer_id)) return;
        sessions_.emplace(*e.peer_id, bridge::PeerSession{});
        emit sessionsChanged();
        return;
    case connected:
        if (e.peer) onConnected(*e.peer);
        return;
    case disconnected:
        if (e.peer_id) onDisconnected(e);
        return;
    case remote_control_started:
    case remote_control_ended: onRemoteControlEvent(e); return;
    case control_revoked: onControlRevoked(e); return;
    case peer_active: emit peerActive(); return;
    case lock_requested:
        // The locker takes the keyboard and the pointer, which it cannot while a peer is
        // driven from here; what is typed into it must stay here anyway.
        if (settings_.lockSync) input_->bridge.stop_capturing();
        emit lockRequested();
        return;
    case peer_pointer_lock:
        if (e.peer_id) input_->bridge.set_pointer_held(e.locked.value_or(false), *e.peer_id);
        return;
    case peer_displays:
        if (e.peer_id && e.displays) onPeerDisplays(*e.peer_id, *e.displays);
        return;
    case placement_changed: onPlacementChanged(e); return;
    case paired: {
        if (!e.peer_id || !e.fingerprint) return;
        auto next = trustedPeers_;
        next.insert_or_assign(*e.peer_id, bridge::TrustedPeer{*e.peer_id, *e.fingerprint});
        assign(trustedPeers_, std::move(next), &AppModel::trustedPeersChanged);
        saveTrustedPeers(platform_.defaults, trustedPeers_);
        prompts_.dismiss(pair_prompt(*e.peer_id));
        setPairing(*e.peer_id, std::nullopt);
        return;
    }
    case pairing_requested: onPairingRequested(e); return;
    case pairing_ended:
        if (!e.peer_id) return;
        prompts_.dismiss(pair_prompt(*e.peer_id));
        setPairing(*e.peer_id, std::nullopt);
        if (auto text = envelope_message(e, ReasonContext::connection))
            setLastError(tr("Pairing not completed: %1").arg(*text));
        return;
    case unpaired: {
        if (!e.peer_id) return;
        auto next = trustedPeers_;
        next.erase(*e.peer_id);
        assign(trustedPeers_, std::move(next), &AppModel::trustedPeersChanged);
        saveTrustedPeers(platform_.defaults, trustedPeers_);
        return;
    }
    case clipboard: onClipboard(e); return;
    case files_offered: onFilesOffered(e); return;
    case files_receiving:
    case files_progress:
    case files_sending: onTransferProgress(e); return;
    case files_available:
        if (e.peer_id && e.manifest && settings_.clipboard) remoteFiles_->available(*e.peer_id, *e.manifest);
        return;
    case files_unavailable:
        if (e.peer_id) remoteFiles_->unavailable(*e.peer_id);
        return;
    case files_stream_ended:
        if (e.transfer) removeTransfers(*e.transfer, bridge::FileTransfer::Direction::receiving);
        return;
    case files_received: onFilesReceived(e); return;
    case files_not_shared: setLastError(envelope_message(e, ReasonContext::files)); return;
    case files_failed:
    case files_send_ended: onTransferFailed(e); return;
    // Counted by diagnostics and logged by the bridge; nothing here changes.
    case discovery_reset:
    case input_latency:
    case link_quality:
    case other: return;
    }
}

void AppModel::onRemoteControlEvent(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id) return;
    const bool started = e.kind == bridge::EventKind::remote_control_started;
    onRemoteControl(*e.peer_id, started);
    updateDriven();
    if (started) {
        input_->hider.reveal();
        input::CrossingGate &gate = input_->bridge.crossingGate;
        gate.reset();
        gate.warmUntil = gate.coolUntil = input::CrossingGate::minus_infinity;
    } else if (e.reason_code == bridge::CoreReason::remoteReset && settings_.hideCursorOnLeave &&
               std::none_of(sessions_.begin(), sessions_.end(),
                            [](const auto &s) { return s.second.remote_control; })) {
        input_->hider.hideUntilLocalMotion();
    }
}

void AppModel::onStopped() {
    if (coreState_.kind != bridge::CoreRunState::Kind::failed)
        assign(coreState_, {bridge::CoreRunState::Kind::stopped, {}}, &AppModel::coreStateChanged);
    input_->bridge.stop();
    input_->player.release_all();
    assign(sessions_, {}, &AppModel::sessionsChanged);
    assign(pairings_, {}, &AppModel::pairingsChanged);
    assign(transfers_, {}, &AppModel::transfersChanged);
    prompts_.dismissAll();
    updateDriven();
}

void AppModel::onError(const bridge::CoreEventEnvelope &e) {
    QString text =
        envelope_message(e, ReasonContext::general).value_or(reason_fallback(ReasonContext::general));
    setLastError(text);
    if (coreState_.kind == bridge::CoreRunState::Kind::starting)
        assign(coreState_, {bridge::CoreRunState::Kind::failed, text}, &AppModel::coreStateChanged);
}

// A stranger can announce thousands of devices: each goes into its place in the sorted
// list rather than the list being sorted again.
void AppModel::onPeerUp(const bridge::Peer &peer) {
    discoveredAt_.try_emplace(peer.id, ++discoverCount_);
    auto old =
        std::find_if(peers_.begin(), peers_.end(), [&](const bridge::Peer &p) { return p.id == peer.id; });
    if (old == peers_.end() || !(*old == peer)) {
        if (old != peers_.end()) peers_.erase(old);
        // After every element of an equal name, as a stable sort of an appended one would.
        auto at = std::upper_bound(
            peers_.begin(), peers_.end(), peer,
            [](const bridge::Peer &a, const bridge::Peer &b) { return compare_names(a.name, b.name) < 0; });
        peers_.insert(at, peer);
        emit peersChanged();
    }
    remember(peer);
}

void AppModel::onConnected(const bridge::Peer &peer) {
    remember(peer, true);
    auto known = knownPeers_.find(peer.id);
    const bridge::Peer &record = known != knownPeers_.end() ? known->second : peer;
    auto next = sessions_;
    bridge::PeerSession &session = next[peer.id];  // a new one has remoteControl false
    session.connected = record;
    assign(sessions_, std::move(next), &AppModel::sessionsChanged);
    setLastError(std::nullopt);
    refreshArrangement();
}

void AppModel::onDisconnected(const bridge::CoreEventEnvelope &e) {
    const std::string &id = *e.peer_id;
    const QString who = name(id);  // while the session still holds the peer's record
    auto next = sessions_;
    next.erase(id);
    assign(sessions_, std::move(next), &AppModel::sessionsChanged);
    // The peer's questions go with it, unanswered: nothing is sent to the core for them.
    prompts_.dismiss(pair_prompt(id));
    setPairing(id, std::nullopt);
    auto remaining = transfers_;
    for (const bridge::FileTransfer &t : remaining)
        if (t.peer_id == id) prompts_.dismiss(PromptQueue::transfer_id(t.transfer));
    std::erase_if(remaining, [&](const bridge::FileTransfer &t) { return t.peer_id == id; });
    assign(transfers_, std::move(remaining), &AppModel::transfersChanged);
    input_->bridge.set_pointer_held(false, id);
    refreshArrangement();
    updateDriven();
    if (auto text = envelope_message(e, ReasonContext::connection))
        setLastError(tr("%1: %2").arg(who, *text));
}

void AppModel::onRemoteControl(const std::string &peer_id, bool on) {
    auto it = sessions_.find(peer_id);
    if (it == sessions_.end()) return;
    auto next = sessions_;
    next[peer_id].remote_control = on;
    assign(sessions_, std::move(next), &AppModel::sessionsChanged);
}

void AppModel::onPeerDisplays(const std::string &peer_id, const std::vector<arrangement::Display> &displays) {
    std::optional<bridge::Peer> base;
    if (auto known = knownPeers_.find(peer_id); known != knownPeers_.end()) {
        base = known->second;
    } else {
        auto found = std::find_if(peers_.begin(), peers_.end(),
                                  [&](const bridge::Peer &p) { return p.id == peer_id; });
        if (found == peers_.end()) return;  // a device never seen
        base = *found;
    }
    base->displays = displays;
    remember(*base);
    refreshArrangement();
}

void AppModel::onPlacementChanged(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || !e.updated_ms) return;
    if (heldPlacements_.count(*e.peer_id)) {
        // The core's answer to clearing a held placement: the record here stays until the
        // peer is known. A placement with an offset ends the hold like any newer decision.
        if (!e.offset) return;
        heldPlacements_.erase(*e.peer_id);
    }
    auto next = placements_;
    next.insert_or_assign(*e.peer_id, arrangement::PlacementRecord{*e.peer_id, e.offset, *e.updated_ms});
    assign(placements_, std::move(next), &AppModel::placementsChanged);
    savePlacements(platform_.defaults, placements_);
    refreshArrangement();
}

void AppModel::onPairingRequested(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || !e.code) return;
    const std::string id = *e.peer_id;
    const QString who = e.name ? QString::fromStdString(*e.name) : name(id);
    bridge::CoreBridge *core = core_.get();
    setPairing(id, Pairing::asked);
    // The queue lives in the model, so the answer never outlives it.
    prompts_.ask(QString::fromStdString(id), who, QString::fromStdString(*e.code),
                 [this, core, id](bool accepted) {
                     setPairing(id, accepted ? std::optional(Pairing::confirmed) : std::nullopt);
                     if (accepted)
                         core->accept_pairing(id);
                     else
                         core->reject_pairing(id);
                 });
}

void AppModel::setPairing(const std::string &peer_id, std::optional<Pairing> pairing) {
    auto next = pairings_;
    if (pairing)
        next.insert_or_assign(peer_id, *pairing);
    else
        next.erase(peer_id);
    assign(pairings_, std::move(next), &AppModel::pairingsChanged);
}

QString AppModel::name(const std::optional<std::string> &peer_id) const {
    if (!peer_id) return tr("The other device");
    auto shown = [](const std::string &text) {
        return QString::fromStdString(
            peertext::elided(peertext::safe_text(text), peertext::shown_name_limit));
    };
    if (auto s = sessions_.find(*peer_id); s != sessions_.end() && s->second.connected)
        return shown(s->second.connected->name);
    for (const auto &p : peers_)
        if (p.id == *peer_id) return shown(p.name);
    if (auto k = knownPeers_.find(*peer_id); k != knownPeers_.end()) return shown(k->second.name);
    return shown(*peer_id);
}

}  // namespace model
