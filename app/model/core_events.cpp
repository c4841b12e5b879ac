// How the core's events become the model's state: one event at a time, in the order the
// core emitted them, on the main thread.
#include <algorithm>

#include "model/core_events.h"

#include "bridge/log.h"
#include "model/app_model.h"
#include "model/file_coordinator.h"
#include "model/reason_messages.h"

namespace model {

namespace {
QString pair_prompt(const std::string &peer_id) {
    return PromptQueue::pairing_id(QString::fromStdString(peer_id));
}

// The core pauses unsolicited pairing requests for 10 minutes at most; a longer figure is
// shown as that.
constexpr std::uint64_t longest_pause_ms = 600'000;

// The peer's capabilities that ride on a data link: files (0x40) and the clipboard (0x80).
// This computer's core always shares both, so the peer's word alone decides.
constexpr std::uint64_t data_link_capabilities = 0x40 | 0x80;
}  // namespace

CoreEvents::CoreEvents(ModelState &model, bridge::CoreBridge &core, PromptQueue &prompts,
                       input::InputSharing &input, FileCoordinator &files,
                       std::chrono::milliseconds data_link_grace)
    : m_(model),
      core_(core),
      prompts_(prompts),
      input_(input),
      files_(files),
      dataLinks_(data_link_grace, [this](const std::string &id) { return m_.logged(id); }) {}

std::uint64_t CoreEvents::discoveredAt(const std::string &peer_id) const {
    auto at = discoveredAt_.find(peer_id);
    return at != discoveredAt_.end() ? at->second : 0;
}

void CoreEvents::restart() {
    sessions_.clear();
    emit sessionsChanged();
    dataLinks_.clear();
    peers_.clear();
    // The new core reports every device it finds again; none is online until then.
    discoveredAt_.clear();
    emit peersChanged();
    files_.resetTransfers();
    prompts_.dismissAll();
    assign(pairings_, {}, &CoreEvents::pairingsChanged);
    pairingsAsked_.clear();
    endedUnasked_.clear();
    assign(requests_, {}, &CoreEvents::pairingsChanged);
}

void CoreEvents::dismissPairingRequests() {
    if (requests_.dismissed || !requests_.noticed()) return;
    requests_.dismissed = true;
    emit pairingsChanged();
}

void CoreEvents::openSession(const std::string &peer_id) {
    forgetAnsweredElsewhere(peer_id);
    if (sessions_.emplace(peer_id, bridge::PeerSession{}).second) emit sessionsChanged();
}

void CoreEvents::forgetAnsweredElsewhere(const std::string &peer_id) {
    if (answeredElsewhere_.erase(peer_id)) emit sessionsChanged();
}

void CoreEvents::dropSession(const std::string &peer_id) {
    if (sessions_.erase(peer_id)) emit sessionsChanged();
}

void CoreEvents::setPairing(const std::string &peer_id, std::optional<Pairing> pairing) {
    auto next = pairings_;
    if (pairing)
        next.insert_or_assign(peer_id, *pairing);
    else
        next.erase(peer_id);
    assign(pairings_, std::move(next), &CoreEvents::pairingsChanged);
}

bool CoreEvents::pairingSeen(const std::string &peer_id) const {
    return pairingsAsked_.count(peer_id) != 0 || sessions_.count(peer_id) != 0;
}

void CoreEvents::updateDriven() {
    bool driven = false;
    for (const auto &[id, session] : sessions_) driven = driven || session.remote_control;
    input_.set_driven(driven);
}

void CoreEvents::received(const bridge::CoreEventEnvelope &e) {
    using enum bridge::EventKind;
    log(e);
    switch (e.kind) {
    case started:
        m_.setCoreState({bridge::CoreRunState::Kind::running, {}});
        if (e.identity_created.value_or(false)) onIdentityCreated();
        return;
    case stopped: onStopped(); return;
    case error: onError(e); return;
    case peer_up:
        if (e.peer) onPeerUp(*e.peer);
        return;
    case peer_down:
        if (!e.peer_id) return;
        discoveredAt_.erase(*e.peer_id);
        if (peers_.erase(*e.peer_id)) emit peersChanged();
        return;
    case manual_addresses:
        assign(manualAddressStatus_, e.addresses.value_or(std::vector<bridge::ManualAddressStatus>{}),
               &CoreEvents::manualAddressStatusChanged);
        return;
    case connecting:
        if (e.peer_id) forgetAnsweredElsewhere(*e.peer_id);
        if (!e.peer_id || sessions_.count(*e.peer_id)) return;
        sessions_.emplace(*e.peer_id, bridge::PeerSession{});
        emit sessionsChanged();
        return;
    case connected:
        if (!e.peer) return;
        onConnected(*e.peer);
        dataLinks_.connected(e.peer->id, (e.capabilities.value_or(0) & data_link_capabilities) != 0);
        return;
    case disconnected:
        if (!e.peer_id) return;
        pairingsAsked_.erase(*e.peer_id);
        dataLinks_.ended(*e.peer_id);
        onDisconnected(e);
        return;
    case remote_control_started:
    case remote_control_ended: onRemoteControlEvent(e); return;
    case control_revoked: onControlRevoked(e); return;
    case peer_active: emit peerActive(); return;
    case lock_requested:
        // The locker takes the keyboard and the pointer, which it cannot while a peer is
        // driven from here; what is typed into it must stay here anyway.
        if (m_.settings().lockSync) input_.stop_capturing();
        emit lockRequested();
        return;
    case peer_pointer_lock:
        if (e.peer_id) input_.set_pointer_held(e.locked.value_or(false), *e.peer_id);
        return;
    case peer_displays:
        if (e.peer_id && e.displays) onPeerDisplays(*e.peer_id, *e.displays);
        return;
    case placement_changed: onPlacementChanged(e); return;
    case paired: {
        if (!e.peer_id || !e.fingerprint) return;
        pairingsAsked_.erase(*e.peer_id);
        recognised(*e.peer_id);
        m_.setTrusted(*e.peer_id, *e.fingerprint);
        m_.setUnpaired(*e.peer_id, std::nullopt);
        prompts_.dismiss(pair_prompt(*e.peer_id));
        setPairing(*e.peer_id, std::nullopt);
        return;
    }
    case pairing_requested: onPairingRequested(e); return;
    case pairing_ended: {
        if (!e.peer_id) return;
        const bool seen = pairingSeen(*e.peer_id);
        pairingsAsked_.erase(*e.peer_id);
        // Its session's end, which follows, is told by the line of this end (core_events_log.cpp).
        if (!seen) {
            if (endedUnasked_.size() >= 64) endedUnasked_.clear();
            endedUnasked_.insert(*e.peer_id);
        }
        prompts_.dismiss(pair_prompt(*e.peer_id));
        setPairing(*e.peer_id, std::nullopt);
        // A question nobody here asked for gave way to the user's own pairing, or the device
        // left before any question: nothing to say.
        if (e.reason_code == bridge::CoreReason::pairingBusy || !seen) return;
        // The session's end follows; it is told in the same words. Kept only for a session
        // the model holds, so a stranger's events cannot grow the set.
        if (e.reason_code == bridge::CoreReason::peerRefused && sessions_.count(*e.peer_id))
            refusedWhilePairing_.insert(*e.peer_id);
        if (refusesNewIdentity(e))
            m_.setLastError(AppModel::tr("Pairing not completed: %1").arg(new_identity_refused()));
        else if (auto text = envelope_message(e, ReasonContext::pairing))
            m_.setLastError(AppModel::tr("Pairing not completed: %1").arg(*text));
        return;
    }
    case unpaired: {
        if (!e.peer_id) return;
        const bool was_paired = m_.trustedPeers().count(*e.peer_id) != 0;
        // This user ended it: whatever the device knows of this computer no longer matters.
        if (!e.by_peer.value_or(false)) recognised(*e.peer_id);
        m_.setTrusted(*e.peer_id, std::nullopt);
        // Kept, so that neither device asks the other to pair again unless a user connects.
        if (was_paired) m_.setUnpaired(*e.peer_id, e.by_peer.value_or(false));
        return;
    }
    case pairing_requests: {
        PairingRequests next;
        next.paused = e.paused.value_or(false);
        // The pause is told once, as it starts; a later event while it lasts keeps that time.
        if (next.paused && requests_.paused)
            next.resumes = requests_.resumes;
        else if (next.paused && e.resumes_in_ms)
            next.resumes = QDateTime::currentDateTime().addMSecs(
                static_cast<qint64>(std::min<std::uint64_t>(*e.resumes_in_ms, longest_pause_ms)));
        next.turned_away = e.turned_away;
        // A notice the user closed stays closed while it would say the same.
        next.dismissed = requests_.dismissed && next.paused == requests_.paused &&
                         next.turned_away == requests_.turned_away;
        assign(requests_, next, &CoreEvents::pairingsChanged);
        return;
    }
    case data_link:
        if (e.peer_id) dataLinks_.linked(*e.peer_id, e.up.value_or(false));
        return;
    case clipboard: files_.clipboardArrived(e); return;
    case files_offered: files_.filesOffered(e); return;
    case files_receiving:
    case files_progress:
    case files_sending: files_.transferProgress(e); return;
    case files_available: files_.filesAvailable(e); return;
    case files_unavailable: files_.filesUnavailable(e); return;
    case files_stream_ended: files_.streamEnded(e); return;
    case files_received: files_.filesArrived(e); return;
    case files_not_shared: files_.notShared(e); return;
    case files_failed: files_.transferEnded(e, false); return;
    case files_send_ended: files_.transferEnded(e, true); return;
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
    updateDriven();
    if (started) {
        input_.peer_took_control();
    } else if (e.reason_code == bridge::CoreReason::remoteReset) {
        // A copy made just before the driver left is read now, not at the next poll: the core
        // owes it to that driver only for a moment.
        files_.reportClipboardIfChanged();
        if (m_.settings().hideCursorOnLeave &&
            std::none_of(sessions_.begin(), sessions_.end(),
                         [](const auto &s) { return s.second.remote_control; }))
            input_.hide_cursor_until_local_motion();
    }
}

void CoreEvents::onControlRevoked(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || m_.controlledPeerID() != *e.peer_id) return;
    if (e.reason_code == bridge::CoreReason::takenOver)
        input_.control_taken_over();  // the new controller places the cursor
    else
        input_.stop_capturing();
}

void CoreEvents::onStopped() {
    refusedWhilePairing_.clear();
    if (m_.coreState().kind != bridge::CoreRunState::Kind::failed)
        m_.setCoreState({bridge::CoreRunState::Kind::stopped, {}});
    input_.stop();
    input_.release_all();
    assign(sessions_, {}, &CoreEvents::sessionsChanged);
    dataLinks_.clear();
    assign(pairings_, {}, &CoreEvents::pairingsChanged);
    assign(requests_, {}, &CoreEvents::pairingsChanged);
    files_.dropTransfers();
    prompts_.dismissAll();
    updateDriven();
}

void CoreEvents::onError(const bridge::CoreEventEnvelope &e) {
    // Told again on every retry and without the device: the device's notice says it once,
    // when the link has not come up in time, with what to check.
    if (e.reason_code == bridge::CoreReason::dataLinkFailed) {
        dataLinks_.dialFailed(e.message.value_or(""));
        return;
    }
    QString text =
        envelope_message(e, ReasonContext::general).value_or(reason_fallback(ReasonContext::general));
    m_.setLastError(text);
    if (m_.coreState().kind != bridge::CoreRunState::Kind::starting) return;
    bridge::CoreRunState failed{bridge::CoreRunState::Kind::failed, text};
    failed.reason = e.reason_code;
    if (e.reason_code)
        failed.advice = start_failure_advice(*e.reason_code, bridge::CoreBridge::identity_path());
    m_.setCoreState(std::move(failed));
    if (e.reason_code == bridge::CoreReason::controlPortUnavailable) emit controlPortTaken();
}

void CoreEvents::onPeerUp(const bridge::Peer &peer) {
    // The device is heard anew after it went away, maybe at the very address where another
    // device answered: the row no longer says so.
    forgetAnsweredElsewhere(peer.id);
    discoveredAt_.try_emplace(peer.id, ++discoverCount_);
    if (peers_.put(peer)) emit peersChanged();
    m_.remember(peer, false);
}

void CoreEvents::onIdentityCreated() {
    // The identity file was missing and is made anew: the devices this one was paired with
    // know the old certificate and refuse this one until they pair again.
    if (m_.trustedPeers().empty()) return;
    std::set<std::string> old = m_.oldIdentityPeers();
    for (const auto &[id, trusted] : m_.trustedPeers())
        if (old.size() < max_unpaired_peers) old.insert(id);
    qCWarning(core_log, "this computer's identity is new: the devices paired with it no longer recognise it");
    m_.setOldIdentityPeers(std::move(old));
    m_.setLastError(AppModel::tr("This computer's identity is new: the devices paired with it no longer "
                                 "recognise it. Unpair this computer on each of them, then pair again."));
}

void CoreEvents::recognised(const std::string &peer_id) {
    if (!m_.oldIdentityPeers().count(peer_id)) return;
    std::set<std::string> old = m_.oldIdentityPeers();
    old.erase(peer_id);
    m_.setOldIdentityPeers(std::move(old));
}

bool CoreEvents::refusesNewIdentity(const bridge::CoreEventEnvelope &e) const {
    return e.peer_id && e.reason_code == bridge::CoreReason::peerRefused &&
           m_.oldIdentityPeers().count(*e.peer_id);
}

QString CoreEvents::new_identity_refused() {
    return AppModel::tr(
        "This computer's identity is new, so the other device no longer recognises it. Unpair "
        "this computer there, then click “Connect” to pair again.");
}

void CoreEvents::onConnected(const bridge::Peer &peer) {
    forgetAnsweredElsewhere(peer.id);
    m_.remember(peer, true);
    auto known = m_.knownPeers().find(peer.id);
    const bridge::Peer &record = known != m_.knownPeers().end() ? known->second : peer;
    auto next = sessions_;
    bridge::PeerSession &session = next[peer.id];  // a new one has remoteControl false
    session.connected = record;
    assign(sessions_, std::move(next), &CoreEvents::sessionsChanged);
    m_.setLastError(std::nullopt);
    m_.refreshArrangement();
}

void CoreEvents::onDisconnected(const bridge::CoreEventEnvelope &e) {
    const std::string &id = *e.peer_id;
    const QString who = m_.name(id);  // while the session still holds the peer's record
    auto next = sessions_;
    next.erase(id);
    // Another device answered the dial: the device's row says where, until the next dial.
    // What else that dial met (the device's own address silent) does not hide it.
    const bool answered_elsewhere = e.reason_code == bridge::CoreReason::wrongDevice && e.address;
    if (answered_elsewhere) {
        if (!answeredElsewhere_.count(id) && answeredElsewhere_.size() >= maxAnsweredElsewhere)
            answeredElsewhere_.erase(answeredElsewhere_.begin());
        answeredElsewhere_.insert_or_assign(id, *e.address);
        emit sessionsChanged();
    }
    assign(sessions_, std::move(next), &CoreEvents::sessionsChanged);
    // The peer's questions go with it, unanswered: nothing is sent to the core for them.
    prompts_.dismiss(pair_prompt(id));
    setPairing(id, std::nullopt);
    files_.peerGone(id);
    input_.set_pointer_held(false, id);
    m_.refreshArrangement();
    updateDriven();
    const bool pairing = refusedWhilePairing_.erase(id) != 0;
    // The connection ended before any pairing question: nothing this user saw ended.
    if (endedUnasked_.erase(id)) return;
    const bool unpaired_there = e.reason_code == bridge::CoreReason::unpaired && m_.unpairedThere(id);
    // A device that knows only an earlier identity of this one refused it, or took it for a
    // device that ended their pairing: that is news, and says what to do (the session that
    // ended took the notice of the start along).
    if (refusesNewIdentity(e) || (unpaired_there && m_.oldIdentityPeers().count(id))) {
        m_.setLastError(AppModel::tr("%1: %2").arg(who, new_identity_refused()));
        return;
    }
    // The other device ended the pairing, or another device answered: the device's row says
    // so, once.
    if (unpaired_there || answered_elsewhere) return;
    if (auto text = envelope_message(e, pairing ? ReasonContext::pairing : ReasonContext::connection)) {
        QString told = AppModel::tr("%1: %2").arg(who, *text);
        if (e.reason_code == bridge::CoreReason::unpaired)
            m_.tellUnpaired(id, std::move(told));
        else
            m_.setLastError(std::move(told));
    }
}

void CoreEvents::onRemoteControl(const std::string &peer_id, bool on) {
    auto it = sessions_.find(peer_id);
    if (it == sessions_.end()) return;
    auto next = sessions_;
    next[peer_id].remote_control = on;
    assign(sessions_, std::move(next), &CoreEvents::sessionsChanged);
}

void CoreEvents::onPeerDisplays(const std::string &peer_id,
                                const std::vector<arrangement::Display> &displays) {
    std::optional<bridge::Peer> base;
    if (auto known = m_.knownPeers().find(peer_id); known != m_.knownPeers().end()) {
        base = known->second;
    } else {
        const bridge::Peer *found = peers_.find(peer_id);
        if (!found) return;  // a device never seen
        base = *found;
    }
    base->displays = displays;
    m_.remember(*base, false);
    m_.refreshArrangement();
}

void CoreEvents::onPlacementChanged(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || !e.updated_ms) return;
    m_.setPlacement(arrangement::PlacementRecord{*e.peer_id, e.offset, *e.updated_ms});
}

void CoreEvents::onPairingRequested(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || !e.code) return;
    const std::string id = *e.peer_id;
    const QString who = e.name ? QString::fromStdString(*e.name) : m_.name(id);
    // The core asks one question at a time; the bound holds should an end go unreported.
    if (pairingsAsked_.size() >= 64) pairingsAsked_.clear();
    pairingsAsked_.insert(id);
    setPairing(id, Pairing::asked);
    // The model takes every question down before this goes, so the answer never outlives it.
    prompts_.ask(
        QString::fromStdString(id), who, QString::fromStdString(*e.code),
        [this, id](bool accepted) {
            setPairing(id, accepted ? std::optional(Pairing::confirmed) : std::nullopt);
            if (accepted)
                core_.accept_pairing(id);
            else
                core_.reject_pairing(id);
        },
        QString::fromStdString(e.fingerprint.value_or("")));
    // The pairing window for the device is open or next in line (not declined without
    // asking): the notice that their last pairing ended no longer holds.
    const QString question = pair_prompt(id);
    const std::vector<QString> waiting = prompts_.waiting();
    const std::optional<Question> open = prompts_.open();
    if ((open && open->id == question) ||
        std::find(waiting.begin(), waiting.end(), question) != waiting.end())
        m_.withdrawUnpairNotice(id);
}

}  // namespace model
