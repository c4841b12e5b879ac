// How the core's events become the model's state: one event at a time, in the order the
// core emitted them, on the main thread.
#include <algorithm>

#include "model/core_events.h"

#include "model/app_model.h"
#include "model/file_coordinator.h"
#include "model/reason_messages.h"

namespace model {

namespace {
QString pair_prompt(const std::string &peer_id) {
    return PromptQueue::pairing_id(QString::fromStdString(peer_id));
}
}  // namespace

void CoreEvents::received(const bridge::CoreEventEnvelope &e) {
    using enum bridge::EventKind;
    FileCoordinator &files = *m_.files_;
    log(e);
    switch (e.kind) {
    case started:
        m_.assign(m_.coreState_, {bridge::CoreRunState::Kind::running, {}}, &AppModel::coreStateChanged);
        // The identity file was missing and is made anew: the devices this one was paired
        // with know the old certificate and refuse this one.
        if (e.identity_created.value_or(false) && !m_.trustedPeers_.empty())
            m_.setLastError(AppModel::tr("This device's identity is new: paired devices no longer recognise "
                                         "it and must be paired again."));
        return;
    case stopped: onStopped(); return;
    case error: onError(e); return;
    case peer_up:
        if (e.peer) onPeerUp(*e.peer);
        return;
    case peer_down:
        if (!e.peer_id) return;
        m_.discoveredAt_.erase(*e.peer_id);
        if (m_.peers_.erase(*e.peer_id)) emit m_.peersChanged();
        return;
    case manual_addresses:
        m_.assign(m_.manualAddressStatus_, e.addresses.value_or(std::vector<bridge::ManualAddressStatus>{}),
                  &AppModel::manualAddressStatusChanged);
        return;
    case connecting:
        if (!e.peer_id || m_.sessions_.count(*e.peer_id)) return;
        m_.sessions_.emplace(*e.peer_id, bridge::PeerSession{});
        emit m_.sessionsChanged();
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
    case peer_active: emit m_.peerActive(); return;
    case lock_requested:
        // The locker takes the keyboard and the pointer, which it cannot while a peer is
        // driven from here; what is typed into it must stay here anyway.
        if (m_.settings_.lockSync) m_.input_->stop_capturing();
        emit m_.lockRequested();
        return;
    case peer_pointer_lock:
        if (e.peer_id) m_.input_->set_pointer_held(e.locked.value_or(false), *e.peer_id);
        return;
    case peer_displays:
        if (e.peer_id && e.displays) onPeerDisplays(*e.peer_id, *e.displays);
        return;
    case placement_changed: onPlacementChanged(e); return;
    case paired: {
        if (!e.peer_id || !e.fingerprint) return;
        auto next = m_.trustedPeers_;
        next.insert_or_assign(*e.peer_id, bridge::TrustedPeer{*e.peer_id, *e.fingerprint});
        m_.assign(m_.trustedPeers_, std::move(next), &AppModel::trustedPeersChanged);
        m_.store_.saveTrustedPeers(m_.trustedPeers_);
        m_.prompts_.dismiss(pair_prompt(*e.peer_id));
        m_.setPairing(*e.peer_id, std::nullopt);
        return;
    }
    case pairing_requested: onPairingRequested(e); return;
    case pairing_ended:
        if (!e.peer_id) return;
        m_.prompts_.dismiss(pair_prompt(*e.peer_id));
        m_.setPairing(*e.peer_id, std::nullopt);
        // A question nobody here asked for gave way to the user's own pairing: nothing to say.
        if (e.reason_code == bridge::CoreReason::pairingBusy) return;
        // The session's end follows; it is told in the same words. Kept only for a session
        // the model holds, so a stranger's events cannot grow the set.
        if (e.reason_code == bridge::CoreReason::peerRefused && m_.sessions_.count(*e.peer_id))
            refusedWhilePairing_.insert(*e.peer_id);
        if (auto text = envelope_message(e, ReasonContext::pairing))
            m_.setLastError(AppModel::tr("Pairing not completed: %1").arg(*text));
        return;
    case unpaired: {
        if (!e.peer_id) return;
        auto next = m_.trustedPeers_;
        next.erase(*e.peer_id);
        m_.assign(m_.trustedPeers_, std::move(next), &AppModel::trustedPeersChanged);
        m_.store_.saveTrustedPeers(m_.trustedPeers_);
        return;
    }
    case clipboard: files.clipboardArrived(e); return;
    case files_offered: files.filesOffered(e); return;
    case files_receiving:
    case files_progress:
    case files_sending: files.transferProgress(e); return;
    case files_available: files.filesAvailable(e); return;
    case files_unavailable: files.filesUnavailable(e); return;
    case files_stream_ended: files.streamEnded(e); return;
    case files_received: files.filesArrived(e); return;
    case files_not_shared: files.notShared(e); return;
    case files_failed: files.transferEnded(e, false); return;
    case files_send_ended: files.transferEnded(e, true); return;
    // Counted by diagnostics and logged by the bridge; nothing here changes.
    case discovery_reset:
    case input_latency:
    case link_quality:
    case other: return;
    }
}

void CoreEvents::onRemoteControlEvent(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id) return;
    const bool started = e.kind == bridge::EventKind::remote_control_started;
    onRemoteControl(*e.peer_id, started);
    m_.updateDriven();
    if (started) {
        m_.input_->peer_took_control();
    } else if (e.reason_code == bridge::CoreReason::remoteReset && m_.settings_.hideCursorOnLeave &&
               std::none_of(m_.sessions_.begin(), m_.sessions_.end(),
                            [](const auto &s) { return s.second.remote_control; })) {
        m_.input_->hide_cursor_until_local_motion();
    }
}

void CoreEvents::onControlRevoked(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || m_.controlledPeerID_ != *e.peer_id) return;
    if (e.reason_code == bridge::CoreReason::takenOver)
        m_.input_->control_taken_over();  // the new controller places the cursor
    else
        m_.input_->stop_capturing();
}

void CoreEvents::onStopped() {
    refusedWhilePairing_.clear();
    if (m_.coreState_.kind != bridge::CoreRunState::Kind::failed)
        m_.assign(m_.coreState_, {bridge::CoreRunState::Kind::stopped, {}}, &AppModel::coreStateChanged);
    m_.input_->stop();
    m_.input_->release_all();
    m_.assign(m_.sessions_, {}, &AppModel::sessionsChanged);
    m_.assign(m_.pairings_, {}, &AppModel::pairingsChanged);
    m_.files_->dropTransfers();
    m_.prompts_.dismissAll();
    m_.updateDriven();
}

void CoreEvents::onError(const bridge::CoreEventEnvelope &e) {
    QString text =
        envelope_message(e, ReasonContext::general).value_or(reason_fallback(ReasonContext::general));
    m_.setLastError(text);
    if (m_.coreState_.kind != bridge::CoreRunState::Kind::starting) return;
    bridge::CoreRunState failed{bridge::CoreRunState::Kind::failed, text};
    if (e.reason_code)
        failed.advice = start_failure_advice(*e.reason_code, bridge::CoreBridge::identity_path());
    m_.assign(m_.coreState_, std::move(failed), &AppModel::coreStateChanged);
}

void CoreEvents::onPeerUp(const bridge::Peer &peer) {
    m_.discoveredAt_.try_emplace(peer.id, ++m_.discoverCount_);
    if (m_.peers_.put(peer)) emit m_.peersChanged();
    m_.remember(peer);
}

void CoreEvents::onConnected(const bridge::Peer &peer) {
    m_.remember(peer, true);
    auto known = m_.knownPeers_.find(peer.id);
    const bridge::Peer &record = known != m_.knownPeers_.end() ? known->second : peer;
    auto next = m_.sessions_;
    bridge::PeerSession &session = next[peer.id];  // a new one has remoteControl false
    session.connected = record;
    m_.assign(m_.sessions_, std::move(next), &AppModel::sessionsChanged);
    m_.setLastError(std::nullopt);
    m_.refreshArrangement();
}

void CoreEvents::onDisconnected(const bridge::CoreEventEnvelope &e) {
    const std::string &id = *e.peer_id;
    const QString who = m_.name(id);  // while the session still holds the peer's record
    auto next = m_.sessions_;
    next.erase(id);
    m_.assign(m_.sessions_, std::move(next), &AppModel::sessionsChanged);
    // The peer's questions go with it, unanswered: nothing is sent to the core for them.
    m_.prompts_.dismiss(pair_prompt(id));
    m_.setPairing(id, std::nullopt);
    m_.files_->peerGone(id);
    m_.input_->set_pointer_held(false, id);
    m_.refreshArrangement();
    m_.updateDriven();
    const bool pairing = refusedWhilePairing_.erase(id) != 0;
    if (auto text = envelope_message(e, pairing ? ReasonContext::pairing : ReasonContext::connection))
        m_.setLastError(AppModel::tr("%1: %2").arg(who, *text));
}

void CoreEvents::onRemoteControl(const std::string &peer_id, bool on) {
    auto it = m_.sessions_.find(peer_id);
    if (it == m_.sessions_.end()) return;
    auto next = m_.sessions_;
    next[peer_id].remote_control = on;
    m_.assign(m_.sessions_, std::move(next), &AppModel::sessionsChanged);
}

void CoreEvents::onPeerDisplays(const std::string &peer_id,
                                const std::vector<arrangement::Display> &displays) {
    std::optional<bridge::Peer> base;
    if (auto known = m_.knownPeers_.find(peer_id); known != m_.knownPeers_.end()) {
        base = known->second;
    } else {
        const bridge::Peer *found = m_.peers_.find(peer_id);
        if (!found) return;  // a device never seen
        base = *found;
    }
    base->displays = displays;
    m_.remember(*base);
    m_.refreshArrangement();
}

void CoreEvents::onPlacementChanged(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || !e.updated_ms) return;
    if (m_.heldPlacements_.count(*e.peer_id)) {
        // The core's answer to clearing a held placement: the record here stays until the
        // peer is known. A placement with an offset ends the hold like any newer decision.
        if (!e.offset) return;
        m_.heldPlacements_.erase(*e.peer_id);
    }
    auto next = m_.placements_;
    next.insert_or_assign(*e.peer_id, arrangement::PlacementRecord{*e.peer_id, e.offset, *e.updated_ms});
    m_.assign(m_.placements_, std::move(next), &AppModel::placementsChanged);
    m_.store_.savePlacements(m_.placements_);
    m_.refreshArrangement();
}

void CoreEvents::onPairingRequested(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || !e.code) return;
    const std::string id = *e.peer_id;
    const QString who = e.name ? QString::fromStdString(*e.name) : m_.name(id);
    bridge::CoreBridge *core = m_.core_.get();
    m_.setPairing(id, AppModel::Pairing::asked);
    // The queue lives in the model, so the answer never outlives it.
    m_.prompts_.ask(
        QString::fromStdString(id), who, QString::fromStdString(*e.code),
        [this, core, id](bool accepted) {
            m_.setPairing(id, accepted ? std::optional(AppModel::Pairing::confirmed) : std::nullopt);
            if (accepted)
                core->accept_pairing(id);
            else
                core->reject_pairing(id);
        },
        QString::fromStdString(e.fingerprint.value_or("")));
}

}  // namespace model
