#include "views/main/main_window.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include "views/style/controls.h"
#include "views/style/fit.h"
#include "views/style/icons.h"
#include "views/style/text.h"

namespace views {

namespace {

// Stands in the arrangement editor's place until the editor is set.
constexpr int arrangement_placeholder_height = 200;

}  // namespace

MainWindow::MainWindow(MainActions actions, QWidget *parent)
    : QMainWindow(parent),
      actions_(std::move(actions)) {
    setWindowIcon(app_icon());
    setContextMenuPolicy(Qt::NoContextMenu);

    auto *bar = new QToolBar;
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    settings_ = bar->addAction(symbol_icon(QStringLiteral("slider.horizontal.3")), QString());
    settings_->setObjectName(QStringLiteral("settings"));
    connect(settings_, &QAction::triggered, this, [this] {
        if (actions_.open_settings) actions_.open_settings();
    });
    quit_ = bar->addAction(symbol_icon(QStringLiteral("power")), QString());
    quit_->setObjectName(QStringLiteral("quit"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::WindowShortcut);
    connect(quit_, &QAction::triggered, this, [this] {
        if (actions_.quit) actions_.quit();
    });
    addToolBar(Qt::TopToolBarArea, bar);

    auto *content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(12);

    notices_ = new Notices(actions_.notices, content);
    column_->addWidget(notices_);
    column_->addWidget(sharing_card());
    column_->addLayout(arrangement_heading());
    arrangement_ = new Card;
    arrangement_->setObjectName(QStringLiteral("arrangement-placeholder"));
    arrangement_->setMinimumHeight(arrangement_placeholder_height);
    column_->addWidget(arrangement_);
    transfers_ = new TransfersView([this](const bridge::FileTransfer &t) {
        if (actions_.cancel_transfer) actions_.cancel_transfer(t);
    });
    transfers_->setVisible(false);
    // The section goes with its last card, which may be held after its transfer ended.
    connect(transfers_, &TransfersView::cardsReleased, this,
            [this] { transfers_->setVisible(!transfers_->cards().isEmpty()); });
    column_->addWidget(transfers_);
    device_list_ = new QWidget;
    devices_ = new QVBoxLayout(device_list_);
    devices_->setContentsMargins(0, 0, 0, 0);
    devices_->setSpacing(12);
    device_list_->setVisible(false);
    isolation_ = isolation_note();
    isolation_->setVisible(false);
    column_->addWidget(isolation_);
    column_->addWidget(device_list_);
    placeholder_ = discovery_placeholder();
    column_->addWidget(placeholder_);
    footer_ = text_label({}, TextStyle::subheadline, true, true);
    footer_->setObjectName(QStringLiteral("footer"));
    footer_->setContentsMargins(4, 0, 4, 0);
    column_->addWidget(footer_);
    column_->addStretch(1);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("column"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // Sideways only when the screen is narrower than the content's least width.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidget(content);
    // The widths grow with the font; no size is larger than the screen's work area.
    const QSize room = room_for(this) - QSize(0, bar->sizeHint().height());
    scroll_->setMinimumSize(QSize(zoomed(min_width), zoomed(min_height)).boundedTo(room));
    scroll_->setMaximumWidth(zoomed(max_width));
    setCentralWidget(scroll_);
    resize_within_screen(this, QSize(zoomed(first_size.width()), zoomed(first_size.height())) +
                                   QSize(0, bar->sizeHint().height()));
    retranslate();
    setState(state_);
}

void MainWindow::retranslate() {
    setWindowTitle(tr("Mavrole"));
    settings_->setText(tr("Settings…"));
    settings_->setToolTip(tr("Settings…"));
    quit_->setText(tr("Quit Mavrole"));
    quit_->setToolTip(tr("Quit Mavrole (%1)").arg(quit_->shortcut().toString(QKeySequence::NativeText)));
    set_label_text(arrangement_title_, tr("Screen Arrangement"));
    set_label_text(arrangement_hint_, tr("Drag the devices to match their real positions"));
    add_device_->setText(tr("Add Device"));
    show_discovery_detail();
    set_label_text(
        footer_,
        tr("Press Ctrl+Alt+Super+Esc at any time to come back to this computer. Connections are encrypted."));
    const QString title =
        state_.sharing ? tr("Keyboard and Mouse Sharing") : tr("Keyboard and Mouse Sharing Paused");
    set_label_text(sharing_title_, title);
    switch_->setText(title);
}

QWidget *MainWindow::sharing_card() {
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    sharing_title_ = text_label({}, TextStyle::headline, false, true);
    sharing_title_->setObjectName(QStringLiteral("sharing-title"));
    sharing_detail_ = text_label({}, TextStyle::subheadline, true, true);
    sharing_detail_->setObjectName(QStringLiteral("sharing-detail"));
    texts->addWidget(sharing_title_);
    texts->addWidget(sharing_detail_);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    switch_ = new Switch(QString());
    switch_->setObjectName(QStringLiteral("sharing"));
    // The switch shows the state in force until the model answers.
    switch_->setWanted([this](bool on) {
        if (actions_.set_sharing) actions_.set_sharing(on);
    });
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    return card(row);
}

QLayout *MainWindow::arrangement_heading() {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    arrangement_title_ = text_label({}, TextStyle::headline);
    // The hint takes a second line when the window is narrow.
    arrangement_hint_ = text_label({}, TextStyle::subheadline, true, true);
    arrangement_hint_->setObjectName(QStringLiteral("arrangement-hint"));
    row->addWidget(arrangement_title_, 0, Qt::AlignBottom);
    row->addWidget(arrangement_hint_, 1, Qt::AlignBottom);
    add_device_ = new QPushButton(symbol_icon(QStringLiteral("plus")), QString());
    add_device_->setObjectName(QStringLiteral("add-device"));
    add_device_->setAutoDefault(false);
    connect(add_device_, &QPushButton::clicked, this, [this] {
        if (actions_.add_device) actions_.add_device();
    });
    row->addWidget(add_device_, 0, Qt::AlignVCenter);
    return row;
}

QWidget *MainWindow::discovery_placeholder() {
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    spinner_ = new Spinner(16);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    discovery_title_ = text_label({}, TextStyle::headline);
    discovery_title_->setObjectName(QStringLiteral("discovery-title"));
    discovery_detail_ = text_label({}, TextStyle::caption, true, true);
    discovery_detail_->setObjectName(QStringLiteral("discovery-detail"));
    texts->addWidget(discovery_title_);
    texts->addWidget(discovery_detail_);
    row->addLayout(texts, 1);
    auto *box = card(row);
    box->setObjectName(QStringLiteral("discovery"));
    return box;
}

QWidget *MainWindow::isolation_note() {
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    isolation_title_ = text_label({}, TextStyle::headline, false, true);
    isolation_detail_ = text_label({}, TextStyle::caption, true, true);
    isolation_detail_->setObjectName(QStringLiteral("isolation-detail"));
    auto *icon = new SymbolView(QStringLiteral("network"), Tint::orange, extent_for(isolation_title_->font()),
                                extent_for(isolation_title_->font()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(isolation_title_);
    texts->addWidget(isolation_detail_);
    row->addLayout(texts, 1);
    auto *box = card(row);
    box->setObjectName(QStringLiteral("isolation"));
    return box;
}

void MainWindow::setArrangementEditor(QWidget *editor) {
    const int index = column_->indexOf(arrangement_);
    column_->removeWidget(arrangement_);
    delete arrangement_;
    arrangement_ = editor;
    column_->insertWidget(index, editor);
}

void MainWindow::setState(const MainState &state) {
    if (shown_state_ && state == state_) return;
    shown_state_ = true;
    state_ = state;
    notices_->setState(state.notices);
    const QString title =
        state.sharing ? tr("Keyboard and Mouse Sharing") : tr("Keyboard and Mouse Sharing Paused");
    set_label_text(sharing_title_, title);
    set_label_text(sharing_detail_, state.sharing_detail);
    switch_->setText(title);
    switch_->showValue(state.sharing);
    transfers_->setTransfers(state.transfers);
    transfers_->setVisible(!transfers_->cards().isEmpty());
    set_devices(state.devices);
    show_discovery_detail();
    device_list_->setVisible(!state.devices.empty());
    placeholder_->setVisible(state.devices.empty());
    isolation_->setVisible((state.only_loopback || !state.searching) && !state.devices.empty());
}

QString MainWindow::discovery_detail() const {
    if (!state_.searching)
        return tr("The connection service is not running, so this computer neither looks for devices nor "
                  "can be found by them.");
    if (state_.only_loopback && state_.isolated)
        return tr("Started isolated by scripts/run: start it with MAVROLE_NETWORK=host to find other "
                  "computers.");
    if (state_.only_loopback)
        return tr("This computer has no network but loopback, so no other device can find it. Connect it "
                  "to the local network.");
    return tr("Start Mavrole on the other device, with both on the same local network; if it does not "
              "show up, click Add Device. If a firewall is on, allow UDP 42420–42421.");
}

void MainWindow::show_discovery_detail() {
    // Nothing is looked for while the connection service is not running: no spinner, and
    // the title does not say otherwise.
    spinner_->setVisible(state_.searching);
    set_label_text(discovery_title_,
                   state_.searching ? tr("Looking for devices") : tr("Not looking for devices"));
    const QString detail = discovery_detail();
    set_label_text(discovery_detail_, detail);
    set_label_text(isolation_title_, tr("No other device can reach this computer"));
    set_label_text(isolation_detail_, detail);
}

void MainWindow::set_devices(const std::vector<DeviceRowState> &devices) {
    std::map<std::string, DeviceRow *> kept;
    std::vector<DeviceRow *> order;
    for (const DeviceRowState &device : devices) {
        const std::string &id = device.peer.id;
        if (kept.count(id)) continue;
        DeviceRow *row;
        if (auto found = rows_.find(id); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
            row->setState(device);
        } else {
            DeviceRowActions row_actions;
            // Each closure reads the row's current record when it runs.
            row_actions.connect = [this, id] {
                if (auto r = rows_.find(id); r != rows_.end() && actions_.connect)
                    actions_.connect(r->second->state().peer);
            };
            row_actions.disconnect = [this, id] {
                if (actions_.disconnect) actions_.disconnect(id);
            };
            row_actions.unpair = [this, id] {
                if (actions_.unpair) actions_.unpair(id);
            };
            row_actions.set_input = [this, id](const model::PeerInput &input) {
                if (actions_.set_input) actions_.set_input(id, input);
            };
            row = new DeviceRow(device, std::move(row_actions));
            row->setObjectName(QString::fromStdString(id));
        }
        kept[id] = row;
        order.push_back(row);
    }
    for (auto &[id, row] : rows_) row->deleteLater(), row->hide(), devices_->removeWidget(row);
    rows_ = std::move(kept);
    for (int index = 0; index < int(order.size()); ++index) {
        if (devices_->indexOf(order[index]) == index) continue;
        devices_->removeWidget(order[index]);
        devices_->insertWidget(index, order[index]);
        // A new entry counts in the layout at once (and so in a dialog's fitted height).
        order[index]->show();
    }
}

QList<DeviceRow *> MainWindow::deviceRows() const {
    QList<DeviceRow *> out;
    for (int i = 0; i < devices_->count(); ++i)
        if (auto *row = qobject_cast<DeviceRow *>(devices_->itemAt(i)->widget())) out.append(row);
    return out;
}

void MainWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && actions_.appeared) actions_.appeared();
}

void MainWindow::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && actions_.activated)
        actions_.activated();
}

}  // namespace views
