#include "program/main_window_binding.h"

#include <algorithm>

#include <QEvent>

#include "views/style/peer_text.h"

namespace app {

namespace {

using arrangement::ArrangedDevice;

const bridge::Peer *visible_peer(const std::vector<bridge::Peer> &peers, const std::string &id) {
    auto found = std::find_if(peers.begin(), peers.end(), [&](const bridge::Peer &p) { return p.id == id; });
    return found == peers.end() ? nullptr : &*found;
}

views::DeviceRowState device_state(const model::AppModel &model, const bridge::Peer &peer) {
    views::DeviceRowState row;
    row.peer = peer;
    if (auto s = model.sessions().find(peer.id); s != model.sessions().end()) {
        row.connected = s->second.connected.has_value();
        row.connecting = !s->second.connected.has_value();
        // A connection shows where the device is now: discovery tells a device's address
        // only when it first hears of it, and the device may have moved since.
        if (const auto &now = s->second.connected; now && !now->address.empty() && now->address != "incoming")
            row.peer.address = now->address;
    }
    row.online = model.isDiscovered(peer.id);
    row.paired = model.isPaired(peer);
    row.unpaired_there = model.unpairedThere(peer.id);
    row.old_identity = model.oldIdentityPeers().count(peer.id) != 0;
    row.answered_elsewhere = model.answeredElsewhere(peer.id);
    if (auto p = model.pairings().find(peer.id); p != model.pairings().end())
        row.pairing = p->second == model::AppModel::Pairing::asked
                          ? views::DeviceRowState::Pairing::asked
                          : views::DeviceRowState::Pairing::confirmed;
    if (auto input = model.settings().peerInput.find(peer.id); input != model.settings().peerInput.end())
        row.input = input->second;
    return row;
}

}  // namespace

QString driven_peer_name(const std::vector<bridge::Peer> &visible, const std::string &peer_id) {
    const bridge::Peer *peer = visible_peer(visible, peer_id);
    return peer ? QString::fromStdString(peer->name) : QString::fromStdString(peer_id).left(8);
}

QString sharing_detail(bool sharing, const std::optional<std::string> &driven,
                       const std::optional<std::string> &controller, const std::vector<bridge::Peer> &visible,
                       const std::vector<ArrangedDevice> &arranged) {
    if (!sharing) return MainWindowBinding::tr("The pointer only moves on this computer");
    if (driven)
        return MainWindowBinding::tr("The pointer is on %1")
            .arg(views::peer_name(driven_peer_name(visible, *driven)));
    if (controller)
        return MainWindowBinding::tr("%1 is controlling this computer")
            .arg(views::peer_name(driven_peer_name(visible, *controller)));
    bool any = false, placed = false;
    for (const ArrangedDevice &device : arranged) {
        if (device.state != ArrangedDevice::State::connected) continue;
        any = true;
        placed = placed || device.offset.has_value();
    }
    if (!any) return MainWindowBinding::tr("Waiting for other devices to connect");
    return placed ? MainWindowBinding::tr(
                        "The pointer is on this computer; move it past a screen edge to switch")
                  : MainWindowBinding::tr("Drag a device beside the screen to switch");
}

QString not_running_detail() {
    return MainWindowBinding::tr("No device can connect while the connection service is not running");
}

QString transfer_peer_name(const std::vector<bridge::Peer> &visible,
                           const std::optional<std::string> &peer_id) {
    if (peer_id && !peer_id->empty())
        if (const bridge::Peer *peer = visible_peer(visible, *peer_id))
            return QString::fromStdString(peer->name);
    return MainWindowBinding::tr("The other device");
}

views::MainState main_window_state(const model::AppModel &model) {
    views::MainState state;
    if (model.coreState().kind == bridge::CoreRunState::Kind::failed) {
        state.notices.core_failure = model.coreState().failure;
        state.notices.core_failure_advice = model.coreState().advice;
    }
    // An error text can quote a device's name, so it is shown under the peer-text rule. The
    // start failure's own text is already on the failure card: it is not told twice.
    if (model.lastError() && model.lastError() != state.notices.core_failure)
        state.notices.last_error = views::peer_text(*model.lastError());
    for (const model::AppNotice &notice : model.notices())
        state.notices.messages.push_back({notice.title, notice.detail});
    for (const std::string &id : model.blockedDataLinks()) {
        auto session = model.sessions().find(id);
        const bool named = session != model.sessions().end() && session->second.connected;
        state.notices.blocked_links.push_back(
            {id, views::peer_name(named ? session->second.connected->name : id.substr(0, 8))});
    }
    const model::PairingRequests &requests = model.pairingRequests();
    const std::vector<bridge::Peer> visible = model.visiblePeers();
    if (requests.noticed()) {
        state.notices.pairing_paused = requests.paused;
        state.notices.pairing_resumes = requests.resumes;
        if (requests.turned_away) {
            const bridge::TurnedAway &who = *requests.turned_away;
            // Named as its connection named itself: any device may claim any name or id.
            state.notices.turned_away = views::peer_name(who.name);
            // Its row offers "Connect" while the device is online and not connected.
            const bridge::Peer *listed = visible_peer(visible, who.peer_id);
            auto session = model.sessions().find(who.peer_id);
            state.notices.turned_away_listed =
                listed && model.isDiscovered(who.peer_id) && session == model.sessions().end();
        }
    }
    state.notices.accessibility_missing = !model.hasInputAccess();
    state.only_loopback = model.onlyLoopback();
    state.notices.pointer_locked = model.pointerLocked();
    state.sharing = model.settings().sharing;
    std::optional<std::string> controller;
    for (const auto &[id, session] : model.sessions())
        if (session.remote_control) controller = id;
    // Without the connection service nothing is looked for and nobody can connect: the
    // window does not say that it searches or waits.
    const bridge::CoreRunState::Kind core = model.coreState().kind;
    state.searching =
        core == bridge::CoreRunState::Kind::starting || core == bridge::CoreRunState::Kind::running;
    state.sharing_detail = state.searching || !model.settings().sharing
                               ? sharing_detail(model.settings().sharing, model.controlledPeerID(),
                                                controller, visible, model.arrangedDevices())
                               : not_running_detail();
    for (const bridge::FileTransfer &transfer : model.transfers())
        state.transfers.push_back({transfer, transfer_peer_name(visible, transfer.peer_id)});
    for (const bridge::Peer &peer : visible) state.devices.push_back(device_state(model, peer));
    return state;
}

views::ArrangementState arrangement_state(const model::AppModel &model) {
    views::ArrangementState state;
    state.device_name = model.deviceName();
    state.local = model.localDisplays();
    state.devices = model.arrangedDevices();
    state.pointer_on = model.controlledPeerID();
    return state;
}

views::AddDeviceState add_device_state(const model::AppModel &model) {
    views::AddDeviceState state;
    for (const std::string &address : model.settings().manualAddresses)
        state.addresses.push_back(model.status(address));
    return state;
}

MainWindowBinding::MainWindowBinding(model::AppModel &model, std::function<void()> open_settings,
                                     QObject *parent)
    : QObject(parent),
      model_(model),
      open_settings_(std::move(open_settings)) {
    views::MainActions actions;
    actions.notices.retry = [this] { model_.startCore(); };
    actions.notices.close_error = [this] { model_.setLastError(std::nullopt); };
    actions.notices.close_message = [this](std::size_t index) { model_.dismissNotice(index); };
    actions.notices.close_pairing = [this] { model_.dismissPairingRequests(); };
    actions.notices.close_blocked_link = [this](const std::string &id) { model_.dismissBlockedDataLink(id); };
    actions.notices.authorize = [this] { showPermissionGuide(); };
    actions.notices.unlock = [this] { model_.togglePointerLock(); };
    actions.set_sharing = [this](bool on) {
        model::AppSettings next = model_.settings();
        next.sharing = on;
        model_.updateSettings(next);
    };
    actions.add_device = [this] { showAddDevice(); };
    actions.open_settings = [this] {
        if (open_settings_) open_settings_();
    };
    actions.quit = [this] {
        if (quit_) quit_();
    };
    actions.appeared = [this] { appeared(); };
    actions.activated = [this] { model_.refreshPermission(); };
    actions.cancel_transfer = [this](const bridge::FileTransfer &t) { model_.cancelTransfer(t.transfer); };
    actions.connect = [this](const bridge::Peer &peer) { model_.connectToPeer(peer); };
    actions.disconnect = [this](const std::string &id) { model_.disconnectPeer(id); };
    actions.unpair = [this](const std::string &id) { model_.unpair(id); };
    actions.set_input = [this](const std::string &id, const model::PeerInput &input) {
        model_.setInput(input, id);
    };
    window_ = std::make_unique<views::MainWindow>(std::move(actions));
    // A drop's offset goes to the model as the editor computed it; the model has the core
    // fit it into the arrangement, and the fitted placement comes back as state.
    views::ArrangementActions editor;
    editor.place = [this](const std::string &id, std::optional<arrangement::Offset> offset) {
        model_.place(id, offset);
    };
    arrangement_ = new views::ArrangementView(std::move(editor));
    window_->setArrangementEditor(arrangement_);

    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &MainWindowBinding::update);
    using M = model::AppModel;
    for (auto signal :
         {&M::peersChanged, &M::coreStateChanged, &M::sessionsChanged, &M::pairingsChanged,
          &M::blockedDataLinksChanged, &M::controlledPeerIDChanged, &M::hasInputAccessChanged,
          &M::lastErrorChanged, &M::noticesChanged, &M::transfersChanged, &M::manualAddressStatusChanged,
          &M::settingsChanged, &M::trustedPeersChanged, &M::unpairedPeersChanged, &M::placementsChanged,
          &M::knownPeersChanged, &M::pointerLockedChanged, &M::localDisplaysChanged, &M::onlyLoopbackChanged})
        connect(&model_, signal, this, &MainWindowBinding::schedule);
    // Texts made here (the sharing line, a transfer's peer) follow a change of catalog.
    window_->installEventFilter(this);
    update();
}

bool MainWindowBinding::eventFilter(QObject *watched, QEvent *event) {
    if (watched == window_.get() && event->type() == QEvent::LanguageChange) schedule();
    // A sheet holds the window's keys off while it is open: the keyboard goes to the sheet
    // whenever the window is activated (raised by a second start, clicked), or every key,
    // Ctrl+Q too, would be dropped.
    if (watched == window_.get() && event->type() == QEvent::WindowActivate)
        for (QDialog *sheet : sheets())
            if (sheet->isVisible()) sheet->activateWindow();
    return QObject::eventFilter(watched, event);
}

std::vector<QDialog *> MainWindowBinding::sheets() const {
    std::vector<QDialog *> open;
    for (QDialog *sheet : {static_cast<QDialog *>(guide_.data()), static_cast<QDialog *>(add_device_.data())})
        if (sheet) open.push_back(sheet);
    return open;
}

MainWindowBinding::~MainWindowBinding() {
    // The sheets report to the model (the guide stores the diagnostics choice) while it lives.
    delete guide_;
    delete add_device_;
}

void MainWindowBinding::present() {
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // Showing the window may have opened a sheet over it (the guide, on the first start);
    // raising the window put it beneath, and without a window manager nothing lifts it.
    for (QDialog *sheet : sheets()) sheet->raise();
}

void MainWindowBinding::schedule() {
    if (!pending_.isActive()) pending_.start();
}

void MainWindowBinding::update() {
    pending_.stop();
    views::MainState state = main_window_state(model_);
    state.isolated = isolated_;
    window_->setState(state);
    arrangement_->setState(arrangement_state(model_));
    if (add_device_) add_device_->setState(add_device_state(model_));
    if (guide_) guide_->setState(guide_state());
}

views::PermissionGuideState MainWindowBinding::guide_state() const {
    views::PermissionGuideState state;
    state.trusted = model_.hasInputAccess();
    state.missing_extension = model_.missingInputExtension();
    state.diagnostics_sent = diagnostics_sent_;
    return state;
}

void MainWindowBinding::setDiagnosticsSent(bool sent) {
    diagnostics_sent_ = sent;
    schedule();
}

void MainWindowBinding::setIsolated(bool isolated) {
    isolated_ = isolated;
    update();
}

void MainWindowBinding::appeared() {
    model_.refreshPermission();
    if (!model_.hasInputAccess() || !model_.settings().diagnostics)
        showPermissionGuide();
    else if (guide_)
        guide_->close();
}

void MainWindowBinding::showAddDevice() {
    if (add_device_) {
        add_device_->raise();
        return;
    }
    views::AddDeviceActions actions;
    actions.add = [this](const QString &text) { return model_.addManualAddress(text); };
    actions.remove = [this](const std::string &address) { model_.removeManualAddress(address); };
    add_device_ = new views::AddDeviceSheet(add_device_state(model_), std::move(actions), window_.get());
    add_device_->setAttribute(Qt::WA_DeleteOnClose);
    add_device_->addAction(window_->quitAction());
    add_device_->open();
}

void MainWindowBinding::showPermissionGuide() {
    if (guide_) {
        guide_->raise();
        return;
    }
    views::PermissionGuideActions actions;
    actions.refresh = [this] { model_.refreshPermission(); };
    actions.finished = [this](bool share) {
        model::AppSettings next = model_.settings();
        next.diagnostics = share;
        model_.updateSettings(next);
    };
    guide_ = new views::PermissionGuide(guide_state(), model_.settings().diagnostics.value_or(false),
                                        std::move(actions), window_.get());
    guide_->setAttribute(Qt::WA_DeleteOnClose);
    // Ctrl+Q quits from the sheet as from the window beneath it.
    guide_->addAction(window_->quitAction());
    guide_->open();
    guide_->raise();
}

}  // namespace app
