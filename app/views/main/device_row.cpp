#include "views/main/device_row.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/main/peer_input.h"
#include "views/style/controls.h"
#include "views/style/icons.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

DeviceRow::DeviceRow(const DeviceRowState &state, DeviceRowActions actions, QWidget *parent)
    : Card(parent),
      actions_(std::move(actions)) {
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    const QFont title3 = text_font(TextStyle::title3, QApplication::font());
    icon_ = new SymbolView(platform_symbol(state.peer.platform), Tint::secondary, extent_for(title3), 24);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = new ElidedLabel(Qt::ElideRight);
    name_->setObjectName(QStringLiteral("name"));
    set_text_style(name_, TextStyle::headline);
    detail_ = text_label({}, TextStyle::subheadline, true);
    detail_->setObjectName(QStringLiteral("detail"));
    // One line that never widens the window: a long address is cut at the row's edge.
    detail_->setMinimumWidth(1);
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_selectable(detail_);
    texts->addWidget(name_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    spinner_ = new Spinner(16);
    connect_ = new QPushButton;
    disconnect_ = new QPushButton;
    for (QPushButton *b : {connect_, disconnect_}) {
        b->setAutoDefault(false);
        row->addWidget(b, 0, Qt::AlignVCenter);
    }
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    QObject::connect(connect_, &QPushButton::clicked, this, [this] {
        if (actions_.connect) actions_.connect();
    });
    QObject::connect(disconnect_, &QPushButton::clicked, this, [this] {
        if (actions_.disconnect) actions_.disconnect();
    });

    more_ = new QToolButton;
    more_->setIcon(symbol_icon(QStringLiteral("ellipsis")));
    more_->setFocusPolicy(Qt::StrongFocus);
    set_button_style(more_, ButtonStyle::borderless);
    // The menu is opened by hand, so the button shows no menu arrow.
    QObject::connect(more_, &QToolButton::clicked, this, [this] {
        QMenu *menu = makeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
    });
    row->addWidget(more_, 0, Qt::AlignVCenter);
    setContent(row);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = makeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
    retranslate();
    setState(state);
}

void DeviceRow::retranslate() {
    connect_->setText(tr("Connect"));
    disconnect_->setText(tr("Disconnect"));
    more_->setToolTip(tr("More"));
    more_->setAccessibleName(tr("More"));
    set_label_text(detail_, detail(state_));
}

void DeviceRow::changeEvent(QEvent *event) {
    Card::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

QString DeviceRow::platform_symbol(const std::optional<std::string> &platform) {
    return platform == "android" ? QStringLiteral("iphone") : QStringLiteral("desktopcomputer");
}

QString DeviceRow::detail(const DeviceRowState &state) {
    using Pairing = DeviceRowState::Pairing;
    if (state.pairing == Pairing::asked) return tr("Confirm the pairing code in the window that opened");
    if (state.pairing == Pairing::confirmed)
        return tr("Waiting for the other device to confirm the pairing…");
    if (state.connecting && !state.connected) return tr("Connecting…");
    // What the last dial met, also once the device no longer seems online: it seemed so
    // only because that other device announced it.
    if (state.answered_elsewhere && !state.connected)
        return tr("Another device answered at %1").arg(peer_text(*state.answered_elsewhere));
    if (!state.connected && !state.connecting && !state.online) return tr("Offline");
    if (state.old_identity && !state.connected) return tr("No longer recognises this computer: pair again");
    if (state.unpaired_there && !state.connected) return tr("Unpaired on the other device");
    if (state.peer.address == "incoming") return tr("Connection started by the other device");
    return peer_text(state.peer.address);
}

void DeviceRow::setState(const DeviceRowState &state) {
    state_ = state;
    icon_->setSymbol(platform_symbol(state.peer.platform), Tint::secondary);
    name_->setFullText(peer_text(state.peer.name));
    set_label_text(detail_, detail(state));
    const bool asked = state.pairing == DeviceRowState::Pairing::asked;
    const bool waiting = !asked && (state.connecting || state.pairing == DeviceRowState::Pairing::confirmed);
    spinner_->setVisible(waiting);
    disconnect_->setVisible(!asked && !waiting && state.connected);
    connect_->setVisible(!asked && !waiting && !state.connected);
    connect_->setEnabled(state.online);
    if (popover_) popover_->view()->setState(QString::fromStdString(state.peer.name), state.input);
}

QMenu *DeviceRow::makeMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->addAction(tr("Pointer and Scrolling…"), this, [this] { showInput(); });
    if (state_.paired) {
        menu->addSeparator();
        QAction *unpair = menu->addAction(tr("Unpair"), this, [this] {
            if (actions_.unpair) actions_.unpair();
        });
        unpair->setIcon(symbol_icon(QStringLiteral("minus.circle"), Tint::red));
    }
    return menu;
}

void DeviceRow::showInput() {
    if (popover_) {
        popover_->raise();
        return;
    }
    popover_ = new PeerInputPopover(
        QString::fromStdString(state_.peer.name), state_.input,
        [this](const model::PeerInput &input) {
            if (actions_.set_input) actions_.set_input(input);
        },
        more_);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popover_->popup();
}

}  // namespace views
