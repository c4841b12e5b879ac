#include "views/add_device/add_device_sheet.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "model/settings.h"
#include "views/style/controls.h"
#include "views/style/fit.h"
#include "views/style/icons.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

namespace {

using State = bridge::ManualAddressStatus::Status;

QString state_symbol(State state) {
    switch (state) {
    case State::searching: return QStringLiteral("magnifyingglass");
    case State::found: return QStringLiteral("checkmark.circle.fill");
    case State::noResponse: return QStringLiteral("exclamationmark.circle");
    case State::unresolved: return QStringLiteral("xmark.circle");
    }
    return QStringLiteral("magnifyingglass");
}

Tint state_tint(State state) {
    switch (state) {
    case State::searching: return Tint::secondary;
    case State::found: return Tint::green;
    case State::noResponse:
    case State::unresolved: return Tint::orange;
    }
    return Tint::secondary;
}

}  // namespace

AddressRow::AddressRow(const bridge::ManualAddressStatus &status, std::function<void()> remove,
                       QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const int extent = extent_for(QApplication::font());
    icon_ = new SymbolView(state_symbol(status.status), state_tint(status.status), extent, 18);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    address_ = text_label({});
    address_->setObjectName(QStringLiteral("address"));
    set_selectable(address_);
    description_ = text_label({}, TextStyle::caption, true, true);
    description_->setObjectName(QStringLiteral("description"));
    texts->addWidget(address_);
    texts->addWidget(description_);
    row->addLayout(texts, 1);
    remove_ = new QPushButton(symbol_icon(QStringLiteral("minus.circle"), Tint::red), QString());
    remove_->setAutoDefault(false);
    set_button_style(remove_, ButtonStyle::borderless);
    connect(remove_, &QPushButton::clicked, this, [remove = std::move(remove)] {
        if (remove) remove();
    });
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    setStatus(status);
    retranslate();
}

void AddressRow::retranslate() {
    remove_->setToolTip(tr("Remove this address"));
    remove_->setAccessibleName(tr("Remove this address"));
    set_label_text(description_, description(status_));
}

void AddressRow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

QString AddressRow::description(const bridge::ManualAddressStatus &status) {
    switch (status.status) {
    case State::searching: return tr("Searching…");
    case State::found:
        return tr("Found %1").arg(peer_name(status.name.value_or(status.peer_id.value_or(""))));
    case State::noResponse:
        return tr("No response: make sure Mavrole is open on the other device and the firewall allows UDP "
                  "42420–42421");
    case State::unresolved:
        return tr("Cannot resolve this name: %1").arg(peer_text(status.error.value_or("")));
    }
    return {};
}

void AddressRow::setStatus(const bridge::ManualAddressStatus &status) {
    status_ = status;
    icon_->setSymbol(state_symbol(status.status), state_tint(status.status));
    set_label_text(address_, peer_text(status.address));
    set_label_text(description_, description(status));
}

AddDeviceSheet::AddDeviceSheet(const AddDeviceState &state, AddDeviceActions actions, QWidget *parent)
    : QDialog(parent),
      actions_(std::move(actions)) {
    setWindowModality(Qt::WindowModal);
    // What does not fit the screen scrolls.
    auto *column = scrolling_column(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *intro = new QVBoxLayout;
    intro->setSpacing(4);
    title_ = text_label({}, TextStyle::headline);
    intro_ = text_label({}, TextStyle::body, true, true);
    intro->addWidget(title_);
    intro->addWidget(intro_);
    column->addLayout(intro);

    auto *entry = new QVBoxLayout;
    entry->setSpacing(4);
    field_title_ = text_label({}, TextStyle::headline);
    field_ = new QLineEdit;
    field_->setClearButtonEnabled(false);
    field_title_->setBuddy(field_);
    problem_ = text_label({}, TextStyle::subheadline, false, true);
    problem_->setObjectName(QStringLiteral("problem"));
    set_text_tint(problem_, Tint::red);
    problem_->setVisible(false);
    entry->addWidget(field_title_);
    entry->addWidget(field_);
    entry->addWidget(problem_);
    column->addLayout(entry);

    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    column->addWidget(list_);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    cancel_ = new QPushButton;
    add_ = new QPushButton;
    for (QPushButton *b : {cancel_, add_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    add_->setDefault(true);
    set_button_style(add_, ButtonStyle::borderedProminent);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddDeviceSheet::submit);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) {
        add_->setEnabled(!model::ManualAddress::trimmed(text).isEmpty());
    });
    add_->setEnabled(false);
    retranslate();
    setState(state);
    field_->setFocus();
}

void AddDeviceSheet::submit() {
    const std::optional<QString> problem = actions_.add ? actions_.add(field_->text()) : std::nullopt;
    if (!problem) {
        // Stored as trimmed; its row shows up with the next state.
        awaited_ = model::ManualAddress::trimmed(field_->text()).toStdString();
        added_ = true;
        field_->clear();
        retranslate();
    }
    // The problem text may quote what was typed, so it is shown like peer text.
    set_label_text(problem_, problem ? *problem : QString());
    problem_->setVisible(problem.has_value());
    show_outcome();
    fit_to_width(this, 400);
}

void AddDeviceSheet::show_outcome() {
    if (!awaited_) return;
    using State = bridge::ManualAddressStatus::Status;
    const auto found =
        std::find_if(state_.addresses.begin(), state_.addresses.end(),
                     [&](const bridge::ManualAddressStatus &s) { return s.address == *awaited_; });
    if (found == state_.addresses.end() || found->status == State::searching) return;
    awaited_.reset();
    // A failure stays in the address's own row, which names the address and follows its
    // state; the field below which a copy would stand is empty by now.
    if (found->status == State::found) QTimer::singleShot(found_close_ms, this, &QDialog::accept);
}

void AddDeviceSheet::retranslate() {
    setWindowTitle(tr("Add Device"));
    set_label_text(title_, tr("Add Device"));
    set_label_text(intro_, tr("Device not in the list? Enter its IP address or device name."));
    set_label_text(field_title_, tr("IP address or device name"));
    field_->setPlaceholderText(tr("e.g. 192.168.1.20 or my-pc.local"));
    field_->setAccessibleName(tr("IP address or device name"));
    cancel_->setText(added_ ? tr("Done") : tr("Cancel"));
    add_->setText(tr("Add"));
}

void AddDeviceSheet::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // After the rows have taken their new texts too.
        QMetaObject::invokeMethod(
            this, [this] { fit_to_width(this, 400); }, Qt::QueuedConnection);
    }
}

void AddDeviceSheet::keyPressEvent(QKeyEvent *event) {
    // Return submits wherever the focus is, also while "Add" is disabled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AddDeviceSheet::setState(const AddDeviceState &state) {
    state_ = state;
    std::map<std::string, AddressRow *> kept;
    std::vector<AddressRow *> order;
    for (const auto &status : state.addresses) {
        if (kept.count(status.address)) continue;
        AddressRow *row;
        if (auto found = by_address_.find(status.address); found != by_address_.end()) {
            row = found->second;
            by_address_.erase(found);
            row->setStatus(status);
        } else {
            row = new AddressRow(status, [this, address = status.address] {
                if (actions_.remove) actions_.remove(address);
            });
        }
        kept[status.address] = row;
        order.push_back(row);
    }
    for (auto &[address, row] : by_address_) row->deleteLater(), row->hide(), rows_->removeWidget(row);
    by_address_ = std::move(kept);
    for (int index = 0; index < int(order.size()); ++index) {
        if (rows_->indexOf(order[index]) == index) continue;
        rows_->removeWidget(order[index]);
        rows_->insertWidget(index, order[index]);
        // A new entry counts in the layout at once (and so in a dialog's fitted height).
        order[index]->show();
    }
    list_->setVisible(!order.empty());
    show_outcome();
    fit_to_width(this, 400);
}

QList<AddressRow *> AddDeviceSheet::rows() const {
    QList<AddressRow *> out;
    for (int i = 0; i < rows_->count(); ++i)
        if (auto *row = qobject_cast<AddressRow *>(rows_->itemAt(i)->widget())) out.append(row);
    return out;
}

}  // namespace views
