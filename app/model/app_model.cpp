// The model's creation and wiring, and the values it derives from its state.
#include "model/app_model.h"

#include <algorithm>
#include <utility>

#include <QGuiApplication>

#include "arrangement/edges.h"
#include "bridge/log.h"
#include "model/core_events.h"
#include "model/file_coordinator.h"
#include "peertext/peer_text.h"
#include "peertext/peer_text_qt.h"

namespace model {

AppModel::AppModel(Platform platform, QObject *parent)
    : QObject(parent),
      platform_(std::move(platform)),
      store_(platform_.defaults),
      core_(std::make_unique<bridge::CoreBridge>(*platform_.core_api)) {
    if (!platform_.input) {
        ownInput_ = std::make_unique<input::InputSharing>(input::InputSharing::refusing());
        platform_.input = ownInput_.get();
    }
    input_ = platform_.input;
    files_ = std::make_unique<FileCoordinator>(
        static_cast<ModelState &>(*this), *core_, prompts_,
        platform_.clipboard ? platform_.clipboard : QGuiApplication::clipboard(),
        platform_.remote_files ? *platform_.remote_files : files::RemoteFiles::defaults());
    QObject::connect(files_.get(), &FileCoordinator::transfersChanged, this, &AppModel::transfersChanged);
    QObject::connect(files_.get(), &FileCoordinator::fileDomainChanged, this, &AppModel::fileDomainChanged);
    QObject::connect(files_.get(), &FileCoordinator::filesReceived, this, &AppModel::filesReceived);
    QObject::connect(files_.get(), &FileCoordinator::clipboardTooLarge, this, &AppModel::clipboardTooLarge);
    events_ = std::make_unique<CoreEvents>(static_cast<ModelState &>(*this), *core_, prompts_, *input_,
                                           *files_, platform_.data_link_grace);
    QObject::connect(events_.get(), &CoreEvents::peersChanged, this, &AppModel::peersChanged);
    QObject::connect(events_.get(), &CoreEvents::sessionsChanged, this, &AppModel::sessionsChanged);
    QObject::connect(events_.get(), &CoreEvents::pairingsChanged, this, &AppModel::pairingsChanged);
    QObject::connect(&events_->dataLinks(), &DataLinks::changed, this, &AppModel::blockedDataLinksChanged);
    QObject::connect(events_.get(), &CoreEvents::manualAddressStatusChanged, this,
                     &AppModel::manualAddressStatusChanged);
    QObject::connect(events_.get(), &CoreEvents::peerActive, this, &AppModel::peerActive);
    QObject::connect(events_.get(), &CoreEvents::lockRequested, this, &AppModel::lockRequested);
    QObject::connect(events_.get(), &CoreEvents::controlPortTaken, this, &AppModel::tellWhoHoldsThePort);
    loginStatus_ = platform_.autostart.status();
    deviceName_ = platform_.device_name.trimmed().isEmpty() ? QStringLiteral("Linux") : platform_.device_name;

    observePreferenceWrites();
    settings_ = store_.loadSettings();
    placements_ = store_.loadPlacements();
    trustedPeers_ = store_.loadTrustedPeers();
    unpairedPeers_ = store_.loadUnpairedPeers();
    oldIdentityPeers_ = store_.loadOldIdentityPeers();
    pendingKnownPeers_.setSingleShot(true);
    pendingKnownPeers_.setInterval(knownPeersWriteDelayMs);
    QObject::connect(&pendingKnownPeers_, &QTimer::timeout, this, [this] { saveKnownPeers(); });
    restoreKnownPeers();
    keepDamagedPreferences();

    core_->set_delegate(this);
    wireInput();
    observeSystem();

    applySettings(settings_, std::nullopt);
    startCore();
    refreshPermission();
}

AppModel::~AppModel() {
    platform_.defaults.observe_writes({});
    shutdown();
    if (platform_.session) platform_.session->stop();
    if (platform_.screen_lock) platform_.screen_lock->stop();
    core_->set_delegate(nullptr);
    // Input sharing may outlive the model: nothing it reports reaches the members being
    // destroyed from here on.
    QObject::disconnect(input_, nullptr, this, nullptr);
}

bool AppModel::clipboardWatched() const { return files_->clipboard().started(); }

const std::optional<clips::Clip> &AppModel::offeredFiles() const { return files_->remoteFiles().current(); }

const std::vector<bridge::FileTransfer> &AppModel::transfers() const { return files_->transfers(); }

const PeerList &AppModel::peers() const { return events_->peers(); }

const std::map<std::string, bridge::PeerSession> &AppModel::sessions() const { return events_->sessions(); }

const std::map<std::string, AppModel::Pairing> &AppModel::pairings() const { return events_->pairings(); }

std::optional<std::string> AppModel::answeredElsewhere(const std::string &peer_id) const {
    const auto &answered = events_->answeredElsewhere();
    auto found = answered.find(peer_id);
    return found == answered.end() ? std::nullopt : std::optional(found->second);
}

bool AppModel::isDiscovered(const std::string &peer_id) const { return events_->isDiscovered(peer_id); }

files::FileDomain AppModel::fileDomain() const { return files_->fileDomain(); }

void AppModel::setLastError(std::optional<QString> text) {
    unpairNoticePeer_.reset();
    assign(lastError_, std::move(text), &AppModel::lastErrorChanged);
}

void AppModel::tellUnpaired(const std::string &peer_id, QString text) {
    setLastError(std::move(text));
    unpairNoticePeer_ = peer_id;
}

void AppModel::withdrawUnpairNotice(const std::string &peer_id) {
    if (unpairNoticePeer_ == peer_id) setLastError(std::nullopt);
}

void AppModel::addNotice(AppNotice notice) {
    if (std::find(notices_.begin(), notices_.end(), notice) != notices_.end()) return;
    notices_.push_back(std::move(notice));
    emit noticesChanged();
}

void AppModel::dismissNotice(std::size_t index) {
    if (index >= notices_.size()) return;
    notices_.erase(notices_.begin() + static_cast<std::ptrdiff_t>(index));
    emit noticesChanged();
}

// The system's observers: screens, screen lock and user switch, sleep and wake, network
// path, activation, termination.
void AppModel::observeSystem() {
    platform_.displays.observe([this] { screensChanged(); });
    watchLocks();
    if (platform_.session)
        platform_.session->start({
            // What is typed into the locker or the other user's session stays here.
            .locked = [this] { lockWatch_->lock_asked(false); },
            .resigned = [this] { sessionResigned(); },
            .activated = [this] { refreshFileDomain(); },
            .returned = [this] { sessionReturned(); },
            .lock_shown = [this] { lockWatch_->lock_shown(); },
        });
    watchThePort();
    sleepWork_.setSingleShot(true);
    sleepWork_.setInterval(sleepWorkLimitMs);
    QObject::connect(&sleepWork_, &QTimer::timeout, this, [this] {
        qCWarning(core_log, "going to sleep before every device was told");
        finishSleepWork();
    });
    QObject::connect(this, &AppModel::sessionsChanged, this, [this] {
        if (sleepDone_ && !anySessionConnected()) finishSleepWork();
    });
    // The sleep waits for both: the lock settled and the sessions ended.
    platform_.sleep_wake.start(
        [this](platform::SleepWake::Done done) {
            auto left = std::make_shared<int>(2);
            platform::SleepWake::Done both = [left, done = std::move(done)] {
                if (--*left == 0) done();
            };
            lockWatch_->will_sleep(both);
            willSleep(both);
        },
        [this] { woke(); });
    pendingNetworkChange_.setSingleShot(true);
    pendingNetworkChange_.setInterval(800);
    QObject::connect(&pendingNetworkChange_, &QTimer::timeout, this, [this] { reportNetworkChange(); });
    sleepWindow_.setSingleShot(true);
    sleepWindow_.setInterval(sleepWindowMs);
    QObject::connect(&sleepWindow_, &QTimer::timeout, this, [this] {
        // The core lets sessions in again by itself: what changed meanwhile may reach it.
        if (std::exchange(networkChangeHeld_, false)) core_->network_changed();
    });
    platform_.network_path.start([this] { networkChanged(); });
    assign(onlyLoopback_, platform_.network_path.only_loopback(), &AppModel::onlyLoopbackChanged);
}

// A lock asked for while this computer drives another takes (lock_watch.h).
void AppModel::watchLocks() {
    LockWatch::Facilities f;
    f.driving = [this] { return input_->capturing(); };
    f.come_home = [this] { input_->stop_capturing(); };
    f.locked = [this](LockWatch::Answer answer) {
        // A locker under X holds the keyboard; the desktop's word comes next.
        if (input_->keyboard_held_elsewhere()) return answer(true);
        if (!platform_.screen_lock) return answer(false);
        platform_.screen_lock->locked(std::move(answer));
    };
    f.ask_again = [this](bool as_heard) {
        if (platform_.screen_lock)
            platform_.screen_lock->ask_again(as_heard ? platform::ScreenLock::Again::heard_call
                                                      : platform::ScreenLock::Again::session);
    };
    f.others_delay_sleep = [this](LockWatch::Answer answer) {
        platform_.sleep_wake.others_delaying(std::move(answer));
    };
    lockWatch_ = std::make_unique<LockWatch>(std::move(f), input::system_clock());
    if (platform_.screen_lock) platform_.screen_lock->start([this] { lockWatch_->lock_asked(true); });
}

// Every session ends before the system sleeps, so that the peers let go of what this
// computer held down there (and this computer of what they held here) rather than wait for
// the session's time-out. The core closes a session before it reports it ended, so once no
// session is left connected the goodbyes are on their way and the system may sleep.
void AppModel::willSleep(platform::SleepWake::Done done) {
    finishSleepWork();  // an earlier sleep's work still waiting: that system slept already
    core_->system_will_sleep();
    sleepWindow_.start();
    sleepDone_ = std::move(done);
    if (!anySessionConnected()) {
        finishSleepWork();
        return;
    }
    sleepWork_.start();
}

void AppModel::finishSleepWork() {
    sleepWork_.stop();
    if (auto done = std::exchange(sleepDone_, nullptr)) done();
}

bool AppModel::anySessionConnected() const {
    const auto &all = sessions();
    return std::any_of(all.begin(), all.end(),
                       [](const auto &entry) { return entry.second.connected.has_value(); });
}

// Waking is reported at once, apart from the debounced path changes; it also tells the
// core of any change held while going to sleep.
void AppModel::woke() {
    sleepWindow_.stop();
    networkChangeHeld_ = false;
    core_->network_changed();
}

// A burst of path updates gives one report, 0.8 s after the last one.
void AppModel::networkChanged() {
    assign(onlyLoopback_, platform_.network_path.only_loopback(), &AppModel::onlyLoopbackChanged);
    pendingNetworkChange_.start();
}

void AppModel::reportNetworkChange() {
    // Told now, the core would take the change for the wake and let the peers in again just
    // before the system freezes; they would take this computer for connected until their
    // time-out.
    if (sleepWindow_.isActive()) {
        if (!std::exchange(networkChangeHeld_, true))
            qCInfo(core_log, "the network changed while going to sleep: told on waking");
        return;
    }
    core_->network_changed();
}

std::vector<arrangement::Display> AppModel::currentDisplays() const { return platform_.displays.screens(); }

void AppModel::screensChanged() {
    assign(localDisplays_, currentDisplays(), &AppModel::localDisplaysChanged);
    core_->set_local_displays(localDisplays_);
    refreshArrangement();
}

void AppModel::controlTargetChanged(std::optional<std::string> peer_id) {
    if (peer_id != controlledPeerID_) {
        if (peer_id)
            qCInfo(core_log, "controlling %s", logged(*peer_id).constData());
        else
            qCInfo(core_log, "control back on this computer from %s",
                   controlledPeerID_ ? logged(*controlledPeerID_).constData() : "");
    }
    if (peer_id)
        core_->set_input_target(*peer_id);
    else
        core_->reset_input();
    assign(controlledPeerID_, std::move(peer_id), &AppModel::controlledPeerIDChanged);
}

// Derived values.

bridge::ConnectionState AppModel::connectionState() const {
    using Kind = bridge::ConnectionState::Kind;
    const auto &all_sessions = sessions();
    if (controlledPeerID_) {
        auto it = all_sessions.find(*controlledPeerID_);
        if (it != all_sessions.end() && it->second.connected)
            return {Kind::connected, {}, it->second.connected};
    }
    // std::map iterates in ascending plain text order of the id.
    for (const auto &[id, session] : all_sessions)
        if (session.connected) return {Kind::connected, {}, session.connected};
    if (!all_sessions.empty()) return {Kind::connecting, all_sessions.begin()->first, std::nullopt};
    return {Kind::disconnected, {}, std::nullopt};
}

std::vector<arrangement::Display> AppModel::layout(const std::string &peer_id) const {
    auto it = knownPeers_.find(peer_id);
    if (it != knownPeers_.end() && it->second.displays)
        return arrangement::peer_or_default(*it->second.displays);
    return {arrangement::default_display()};
}

arrangement::World AppModel::world() const {
    arrangement::World w;
    w.local = localDisplays_;
    for (const auto &[id, record] : placements_)
        if (record.offset) w.peers.push_back(arrangement::PlacedPeer{id, layout(id), *record.offset});
    return w;
}

bridge::PeerPlacement AppModel::placement(const std::string &peer_id) const {
    const arrangement::World w = world();
    for (const arrangement::PlacedPeer &peer : w.peers) {
        if (peer.id != peer_id) continue;
        const auto portals = arrangement::portals(w.local, peer.displays, peer.offset);
        if (!portals.empty())
            return *bridge::peer_placement_from_text(arrangement::side_name(portals.front().side));
    }
    auto it = placements_.find(peer_id);
    if (it != placements_.end() && it->second.offset) return bridge::PeerPlacement::chained;
    return bridge::PeerPlacement::disabled;
}

// The file manager's order, the same in every locale: letters compared without regard to
// case, runs of digits by their value.
int compare_names(const std::string &a_text, const std::string &b_text) {
    const QString a = QString::fromStdString(a_text), b = QString::fromStdString(b_text);
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit()) ++ie;
            while (je < b.size() && b[je].isDigit()) ++je;
            QStringView x = QStringView(a).mid(i, ie - i), y = QStringView(b).mid(j, je - j);
            while (x.size() > 1 && x.front() == u'0') x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0') y = y.mid(1);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            i = ie, j = je;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y) return x < y ? -1 : 1;
        ++i, ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::map<std::string, const bridge::Peer *> AppModel::listedPeers() const {
    std::map<std::string, const bridge::Peer *> out;
    std::vector<std::pair<std::uint64_t, const bridge::Peer *>> strangers;
    for (const bridge::Peer &p : peers()) {
        if (isStranger(p.id) && !sessions().count(p.id)) {
            strangers.emplace_back(events_->discoveredAt(p.id), &p);
        } else {
            out.emplace(p.id, &p);
        }
    }
    const std::size_t listed = std::min(strangers.size(), listedStrangers);
    std::partial_sort(strangers.begin(), strangers.begin() + std::ptrdiff_t(listed), strangers.end());
    for (std::size_t i = 0; i < listed; ++i) out.emplace(strangers[i].second->id, strangers[i].second);
    return out;
}

std::vector<bridge::Peer> AppModel::visiblePeers() const {
    const std::map<std::string, const bridge::Peer *> discovered = listedPeers();
    std::set<std::string> ids;
    for (const auto &[id, p] : discovered) ids.insert(id);
    const auto &all_sessions = sessions();
    for (const auto &[id, s] : all_sessions) ids.insert(id);
    for (const auto &[id, t] : trustedPeers_) ids.insert(id);
    std::vector<bridge::Peer> out;
    for (const std::string &id : ids) {
        if (auto found = discovered.find(id); found != discovered.end()) {
            out.push_back(*found->second);
        } else if (auto known = knownPeers_.find(id); known != knownPeers_.end()) {
            out.push_back(known->second);
        } else if (auto s = all_sessions.find(id); s != all_sessions.end() && s->second.connected) {
            out.push_back(*s->second.connected);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const bridge::Peer &a, const bridge::Peer &b) {
        int c = compare_names(a.name, b.name);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return out;
}

std::vector<arrangement::ArrangedDevice> AppModel::arrangedDevices() const {
    const std::map<std::string, const bridge::Peer *> discovered = listedPeers();
    std::set<std::string> ids;
    for (const auto &[id, p] : discovered) ids.insert(id);
    for (const auto &[id, record] : placements_)
        if (record.offset) ids.insert(id);
    const auto &all_sessions = sessions();
    for (const auto &[id, s] : all_sessions) ids.insert(id);
    std::vector<arrangement::ArrangedDevice> out;
    for (const std::string &id : ids) {
        std::optional<bridge::Peer> record;
        auto found = discovered.find(id);
        if (found != discovered.end())
            record = *found->second;
        else if (auto known = knownPeers_.find(id); known != knownPeers_.end())
            record = known->second;
        arrangement::ArrangedDevice d;
        d.id = id;
        d.name = record ? record->name : id.substr(0, 8);
        d.platform = record ? record->platform : std::nullopt;
        d.displays = layout(id);
        if (auto p = placements_.find(id); p != placements_.end()) d.offset = p->second.offset;
        auto s = all_sessions.find(id);
        d.state = s != all_sessions.end() && s->second.connected
                      ? arrangement::ArrangedDevice::State::connected
                  : found != discovered.end() ? arrangement::ArrangedDevice::State::online
                                              : arrangement::ArrangedDevice::State::offline;
        out.push_back(std::move(d));
    }
    return out;
}

bridge::ManualAddressStatus AppModel::status(const std::string &address) const {
    for (const auto &s : events_->manualAddresses())
        if (s.address == address) return s;
    bridge::ManualAddressStatus s;
    s.address = address;
    s.status = bridge::ManualAddressStatus::Status::searching;
    return s;
}

void AppModel::core_bridge_received(const bridge::CoreEventEnvelope &e) {
    if (stopped_) return;
    emit coreEventReceived(e);
    events_->received(e);
}

void AppModel::setCoreState(bridge::CoreRunState state) {
    // Who holds the port is told while the core cannot start for it; a new start keeps it
    // until its outcome is known, so that a start that fails again tells it no second time.
    if (state.kind != bridge::CoreRunState::Kind::starting && !failedOnThePort(state)) {
        stopWatchingThePort();
        setPortHolder(std::nullopt);
    }
    assign(coreState_, std::move(state), &AppModel::coreStateChanged);
}

void AppModel::setTrusted(const std::string &peer_id, std::optional<std::string> fingerprint) {
    auto next = trustedPeers_;
    if (fingerprint)
        next.insert_or_assign(peer_id, bridge::TrustedPeer{peer_id, std::move(*fingerprint)});
    else
        next.erase(peer_id);
    assign(trustedPeers_, std::move(next), &AppModel::trustedPeersChanged);
    store_.saveTrustedPeers(trustedPeers_);
}

void AppModel::setUnpaired(const std::string &peer_id, std::optional<bool> by_peer) {
    auto next = unpairedPeers_;
    if (by_peer) {
        if (!next.count(peer_id) && next.size() >= max_unpaired_peers) next.erase(next.begin());
        next.insert_or_assign(peer_id, UnpairedPeer{peer_id, *by_peer});
    } else if (!next.erase(peer_id)) {
        return;
    }
    if (next == unpairedPeers_) return;
    unpairedPeers_ = std::move(next);
    emit unpairedPeersChanged();
    store_.saveUnpairedPeers(unpairedPeers_);
}

void AppModel::setOldIdentityPeers(std::set<std::string> peers) {
    if (peers == oldIdentityPeers_) return;
    oldIdentityPeers_ = std::move(peers);
    emit unpairedPeersChanged();  // the rows of those devices say so
    store_.saveOldIdentityPeers(oldIdentityPeers_);
}

bool AppModel::unpairedThere(const std::string &peer_id) const {
    auto found = unpairedPeers_.find(peer_id);
    return found != unpairedPeers_.end() && found->second.by_peer;
}

const PairingRequests &AppModel::pairingRequests() const { return events_->pairingRequests(); }

void AppModel::dismissPairingRequests() { events_->dismissPairingRequests(); }

std::vector<std::string> AppModel::blockedDataLinks() const { return events_->dataLinks().noticed(); }

void AppModel::dismissBlockedDataLink(const std::string &peer_id) { events_->dataLinks().dismiss(peer_id); }

void AppModel::setPlacement(arrangement::PlacementRecord record) {
    if (heldPlacements_.count(record.peer_id)) {
        // The core's answer to clearing a held placement: the record here stays until the
        // peer is known. A placement with an offset ends the hold like any newer decision.
        if (!record.offset) return;
        heldPlacements_.erase(record.peer_id);
    }
    auto next = placements_;
    const std::string id = record.peer_id;
    next.insert_or_assign(id, std::move(record));
    assign(placements_, std::move(next), &AppModel::placementsChanged);
    store_.savePlacements(placements_);
    refreshArrangement();
}

QString AppModel::name(const std::optional<std::string> &peer_id) const {
    if (!peer_id) return tr("The other device");
    auto shown = [](const std::string &text) {
        return QString::fromStdString(
            peertext::elided(peertext::safe_text(text), peertext::shown_name_limit));
    };
    if (auto s = sessions().find(*peer_id); s != sessions().end() && s->second.connected)
        return shown(s->second.connected->name);
    if (const bridge::Peer *p = peers().find(*peer_id)) return shown(p->name);
    if (auto k = knownPeers_.find(*peer_id); k != knownPeers_.end()) return shown(k->second.name);
    return shown(*peer_id);
}

QByteArray AppModel::logged(const std::string &peer_id, const std::optional<std::string> &given) const {
    // The id comes from the peer too: in a log line it is plain text like the name.
    const QString safe_id =
        peertext::elided(peertext::safe_text(QString::fromStdString(peer_id)), peertext::shown_name_limit);
    const QString shown = given ? QString::fromStdString(peertext::elided(peertext::safe_text(*given),
                                                                          peertext::shown_name_limit))
                                : name(peer_id);
    return (shown == safe_id ? safe_id : shown + QStringLiteral(" (") + safe_id + QLatin1Char(')')).toUtf8();
}

QString AppModel::permissionNeeded() {
    // Translated at each call: the language can change while the program runs.
    return tr("Device positions are saved; allow input access to switch from the screen edges");
}

namespace {
QString unsaved_positions_hint() {
    return AppModel::tr("Device positions are kept until Mavrole quits, as the preferences cannot be saved "
                        "now; allow input access to switch from the screen edges");
}
}  // namespace

QString AppModel::inputAccessHint() const {
    return unsavedNotice_ ? unsaved_positions_hint() : permissionNeeded();
}

bool AppModel::isInputAccessHint(const QString &text) {
    return text == permissionNeeded() || text == unsaved_positions_hint();
}

}  // namespace model
