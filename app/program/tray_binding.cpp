#include "program/tray_binding.h"

#include <QCursor>

#include <algorithm>

#include "model/reason_messages.h"
#include "views/style/icons.h"

namespace app {

views::TrayMenuState tray_menu_state(const model::AppModel &model, bool updates_available) {
    using Detail = views::TrayMenuState::Detail;
    views::TrayMenuState state;
    state.sharing = model.settings().sharing;
    state.clipboard = model.settings().clipboard;
    state.pointer_locked = model.pointerLocked();
    const bridge::ConnectionState connection = model.connectionState();
    if (connection.kind == bridge::ConnectionState::Kind::connected && connection.peer) {
        state.connected_name = connection.peer->name;
        if (model.controlledPeerID()) {
            state.detail = Detail::release_control;
        } else if (model.settings().sharing) {
            state.edge = model.placement(connection.peer->id);
            state.detail =
                state.edge == bridge::PeerPlacement::disabled ? Detail::choose_position : Detail::automatic;
        }
    }
    // Connected peers only, by id in plain code-point order, whatever their names.
    for (const auto &[id, session] : model.sessions())
        if (session.connected) state.connected.push_back({session.connected->id, session.connected->name});
    std::sort(state.connected.begin(), state.connected.end(),
              [](const views::TrayPeer &a, const views::TrayPeer &b) { return a.id < b.id; });
    if (model.portHolder()) state.port_taken = model::port_holder_text(*model.portHolder());
    state.updates_available = updates_available;
    return state;
}

TrayBinding::TrayBinding(model::AppModel &model, TrayCommands commands, QObject *parent)
    : QObject(parent),
      model_(model),
      updates_available_(static_cast<bool>(commands.check_for_updates)) {
    // The menu calls an item's closure only when there is one.
    views::TrayMenuActions actions;
    actions.open_main_window = std::move(commands.open_main_window);
    actions.set_sharing = [this](bool on) {
        model::AppSettings next = model_.settings();
        next.sharing = on;
        model_.updateSettings(next);
    };
    actions.set_clipboard = [this](bool on) {
        model::AppSettings next = model_.settings();
        next.clipboard = on;
        model_.updateSettings(next);
    };
    actions.toggle_pointer_lock = [this] { model_.togglePointerLock(); };
    actions.stop_controlling = [this] { model_.stopControlling(); };
    actions.disconnect = [this](const std::string &id) { model_.disconnectPeer(id); };
    actions.open_settings = std::move(commands.open_settings);
    actions.check_for_updates = std::move(commands.check_for_updates);
    actions.quit = std::move(commands.quit);
    actions.about_to_show = [this] { update(); };
    menu_ = std::make_unique<views::TrayMenu>(std::move(actions));

    icon_ = std::make_unique<QSystemTrayIcon>(views::app_icon());
    icon_->setToolTip(QStringLiteral("Mavrole"));
    icon_->setContextMenu(menu_.get());
    // A click on the icon opens the same menu, as a menu-bar item would; the context
    // click already does.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });

    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &TrayBinding::update);
    using M = model::AppModel;
    for (auto signal :
         {&M::settingsChanged, &M::pointerLockedChanged, &M::sessionsChanged, &M::controlledPeerIDChanged,
          &M::placementsChanged, &M::knownPeersChanged, &M::localDisplaysChanged, &M::portHolderChanged})
        connect(&model_, signal, this, &TrayBinding::schedule);
    update();
}

TrayBinding::~TrayBinding() {
    // The icon refers to the menu; it goes first.
    icon_.reset();
}

void TrayBinding::schedule() {
    if (!pending_.isActive()) pending_.start();
}

void TrayBinding::update() {
    pending_.stop();
    // Applied even when equal: a checkable item the user flipped follows the model again.
    menu_->setState(tray_menu_state(model_, updates_available_));
}

}  // namespace app
