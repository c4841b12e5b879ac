#include "views/tray/tray_menu.h"

#include <QEvent>

#include <algorithm>

#include "views/style/peer_text.h"

namespace views {

namespace {

// A line that only tells: shown, never chosen.
QAction *status_line(QMenu *menu) {
    QAction *action = menu->addAction(QString());
    action->setEnabled(false);
    return action;
}

}  // namespace

TrayMenu::TrayMenu(TrayMenuActions actions, QWidget *parent) : QMenu(parent), actions_(std::move(actions)) {
    const auto call = [](const std::function<void()> &f) {
        return [&f] {
            if (f) f();
        };
    };
    open_ = addAction(QString(), this, call(actions_.open_main_window));
    sharing_ = addAction(QString());
    sharing_->setCheckable(true);
    connect(sharing_, &QAction::triggered, this, [this](bool on) {
        if (actions_.set_sharing) actions_.set_sharing(on);
    });
    clipboard_ = addAction(QString());
    clipboard_->setCheckable(true);
    connect(clipboard_, &QAction::triggered, this, [this](bool on) {
        if (actions_.set_clipboard) actions_.set_clipboard(on);
    });
    addSeparator();
    lock_ = addAction(QString(), this, call(actions_.toggle_pointer_lock));
    status_ = status_line(this);
    release_ = addAction(QString(), this, call(actions_.stop_controlling));
    detail_ = status_line(this);
    peers_end_ = addSeparator();
    settings_ = addAction(QString(), this, call(actions_.open_settings));
    // Shown beside the item as the settings' usual shortcut; the menu itself is only
    // ever opened from the tray.
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setShortcutContext(Qt::WidgetShortcut);
    updates_ = addAction(QString(), this, call(actions_.check_for_updates));
    quit_ = addAction(QString(), this, call(actions_.quit));

    open_->setObjectName(QStringLiteral("open-main-window"));
    sharing_->setObjectName(QStringLiteral("sharing"));
    clipboard_->setObjectName(QStringLiteral("clipboard"));
    lock_->setObjectName(QStringLiteral("pointer-lock"));
    status_->setObjectName(QStringLiteral("status"));
    release_->setObjectName(QStringLiteral("release-control"));
    detail_->setObjectName(QStringLiteral("status-detail"));
    settings_->setObjectName(QStringLiteral("settings"));
    updates_->setObjectName(QStringLiteral("check-for-updates"));
    quit_->setObjectName(QStringLiteral("quit"));

    connect(this, &QMenu::aboutToShow, this, [this] {
        if (actions_.about_to_show) actions_.about_to_show();
    });
    retranslate();
}

QString TrayMenu::status_text(const TrayMenuState &state) {
    if (!state.connected_name && state.port_taken) return tr("Not connected: the connection port is in use");
    if (!state.connected_name) return tr("Not connected");
    return tr("Connected: %1").arg(peer_name(*state.connected_name));
}

QString TrayMenu::detail_text(const TrayMenuState &state) {
    if (!state.connected_name) return state.port_taken.value_or(QString());
    switch (state.detail) {
    case TrayMenuState::Detail::automatic:
        return tr("Automatic switching: %1").arg(bridge::edge_description(state.edge));
    case TrayMenuState::Detail::choose_position:
        return tr("Choose the device's position to enable automatic switching");
    case TrayMenuState::Detail::none:
    case TrayMenuState::Detail::release_control: break;
    }
    return QString();
}

void TrayMenu::setState(const TrayMenuState &state) {
    const bool peers_changed = state.connected != state_.connected;
    state_ = state;
    if (peers_changed) set_peers(state.connected);
    retranslate();
}

void TrayMenu::set_peers(const std::vector<TrayPeer> &peers) {
    // Items of peers still connected stay (their ids in the exported menu too).
    std::vector<QAction *> kept;
    for (QAction *action : peers_) {
        const std::string id = action->data().toString().toStdString();
        const bool stays =
            std::any_of(peers.begin(), peers.end(), [&](const TrayPeer &p) { return p.id == id; });
        if (stays)
            kept.push_back(action);
        else
            delete action;
    }
    peers_.clear();
    for (const TrayPeer &peer : peers) {
        const QString id = QString::fromStdString(peer.id);
        auto found =
            std::find_if(kept.begin(), kept.end(), [&](QAction *a) { return a->data().toString() == id; });
        QAction *action = nullptr;
        if (found != kept.end()) {
            action = *found;
            removeAction(action);
        } else {
            action = new QAction(this);
            action->setData(id);
            action->setObjectName(QStringLiteral("disconnect"));
            connect(action, &QAction::triggered, this, [this, id = peer.id] {
                if (actions_.disconnect) actions_.disconnect(id);
            });
        }
        insertAction(peers_end_, action);
        peers_.push_back(action);
    }
}

void TrayMenu::retranslate() {
    const TrayMenuState &s = state_;
    open_->setText(tr("Open Main Window"));
    sharing_->setText(tr("Share keyboard and mouse"));
    sharing_->setChecked(s.sharing);
    clipboard_->setText(tr("Sync clipboard and files"));
    clipboard_->setChecked(s.clipboard);
    lock_->setText(s.pointer_locked ? tr("Unlock this screen (Ctrl+Alt+Super+L)")
                                    : tr("Lock the pointer to this screen (Ctrl+Alt+Super+L)"));
    status_->setText(without_mnemonics(status_text(s)));
    release_->setText(tr("Release control"));
    release_->setVisible(s.connected_name && s.detail == TrayMenuState::Detail::release_control);
    const QString detail = detail_text(s);
    detail_->setText(without_mnemonics(detail));
    detail_->setVisible(!detail.isEmpty());
    for (std::size_t i = 0; i < peers_.size() && i < s.connected.size(); ++i)
        peers_[i]->setText(without_mnemonics(tr("Disconnect: %1").arg(peer_name(s.connected[i].name))));
    settings_->setText(tr("Settings…"));
    updates_->setText(tr("Check for Updates…"));
    updates_->setVisible(s.updates_available);
    quit_->setText(tr("Quit Mavrole"));
}

void TrayMenu::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QMenu::changeEvent(event);
}

}  // namespace views
