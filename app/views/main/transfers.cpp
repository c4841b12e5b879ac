#include "views/main/transfers.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

#include "views/style/controls.h"
#include "views/style/icons.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

namespace {

constexpr int bar_steps = 1000;

QString byte_count(std::uint64_t bytes) {
    const auto largest = std::uint64_t(std::numeric_limits<qint64>::max());
    return QLocale().formattedDataSize(qint64(std::min(bytes, largest)), 1, QLocale::DataSizeSIFormat);
}

}  // namespace

TransferCard::TransferCard(const TransferEntry &entry,
                           std::function<void(const bridge::FileTransfer &)> cancel, QWidget *parent)
    : QWidget(parent),
      entry_(entry),
      cancel_(std::move(cancel)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QFont title2 = text_font(TextStyle::title2, QApplication::font());
    icon_ = new SymbolView(QStringLiteral("arrow.down.doc"), Tint::accent, extent_for(title2), 30);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new ElidedLabel(Qt::ElideMiddle);
    title_->setObjectName(QStringLiteral("title"));
    bar_ = new QProgressBar;
    bar_->setRange(0, bar_steps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    detail_ = text_label({}, TextStyle::subheadline, true);
    detail_->setObjectName(QStringLiteral("detail"));
    texts->addWidget(title_);
    texts->addWidget(bar_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    cancel_button_ = new QPushButton;
    cancel_button_->setAutoDefault(false);
    set_button_style(cancel_button_, ButtonStyle::bordered);
    connect(cancel_button_, &QPushButton::clicked, this, [this] {
        if (cancel_) cancel_(entry_.transfer);
    });
    row->addWidget(cancel_button_, 0, Qt::AlignVCenter);
    setEntry(entry);
}

void TransferCard::setEntry(const TransferEntry &entry) {
    if (shown_ && entry == entry_) return;
    shown_ = true;
    entry_ = entry;
    show_entry();
}

void TransferCard::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) show_entry();
}

void TransferCard::show_entry() {
    cancel_button_->setText(tr("Cancel"));
    const TransferEntry &entry = entry_;
    const bool sending = entry.transfer.direction == bridge::FileTransfer::Direction::sending;
    icon_->setSymbol(sending ? QStringLiteral("arrow.up.doc") : QStringLiteral("arrow.down.doc"),
                     Tint::accent);
    title_->setFullText(TransfersView::title(entry.transfer, entry.peer_name));
    const int value = int(TransfersView::fraction(entry.transfer) * bar_steps + 0.5);
    if (bar_->value() != value) bar_->setValue(value);
    bar_->setAccessibleName(title_->accessibleName());
    set_label_text(detail_, TransfersView::detail(entry.transfer));
    cancel_button_->setVisible(!TransfersView::finished(entry.transfer));
}

TransfersView::TransfersView(std::function<void(const bridge::FileTransfer &)> cancel, QWidget *parent)
    : SectionBox(tr("File Transfers"), parent),
      cancel_(std::move(cancel)) {}

void TransfersView::changeEvent(QEvent *event) {
    SectionBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) setTitle(tr("File Transfers"));
}

QString TransfersView::title(const bridge::FileTransfer &transfer, const QString &peer_name) {
    const QString name = transfer.name.empty() ? tr("File") : peer_text(transfer.name);
    const QString peer = views::peer_name(peer_name);
    const QString items = QLocale().toString(qlonglong(transfer.items));
    if (transfer.direction == bridge::FileTransfer::Direction::sending)
        return transfer.items < 2 ? tr("Sending %1 to %2").arg(name, peer)
                                  : tr("Sending %1 and others (%2 items) to %3").arg(name, items, peer);
    return transfer.items < 2 ? tr("Receiving %2 from %1").arg(peer, name)
                              : tr("Receiving %2 and others (%3 items) from %1").arg(peer, name, items);
}

double TransfersView::fraction(const bridge::FileTransfer &transfer) {
    if (transfer.total == 0) return 0;
    return std::min(1.0, double(transfer.done) / double(transfer.total));
}

bool TransfersView::finished(const bridge::FileTransfer &transfer) {
    return transfer.total > 0 && transfer.done >= transfer.total;
}

QString TransfersView::detail(const bridge::FileTransfer &transfer) {
    if (finished(transfer)) return tr("Done · %1").arg(byte_count(transfer.total));
    return byte_count(transfer.done) + QStringLiteral(" / ") + byte_count(transfer.total);
}

void TransfersView::setTransfers(const std::vector<TransferEntry> &transfers) {
    std::map<std::string, TransferCard *> kept;
    std::vector<TransferCard *> order;
    for (const TransferEntry &entry : transfers) {
        const std::string id = entry.transfer.id();
        if (kept.count(id)) continue;
        TransferCard *card;
        if (auto found = cards_.find(id); found != cards_.end()) {
            card = found->second;
            cards_.erase(found);
            card->setEntry(entry);
        } else if (!spare_.empty()) {
            card = spare_.back();
            spare_.pop_back();
            card->setEntry(entry);
            card->setObjectName(QString::fromStdString(id));
        } else {
            card = new TransferCard(entry, [this](const bridge::FileTransfer &t) {
                if (cancel_) cancel_(t);
            });
            card->setObjectName(QString::fromStdString(id));
        }
        kept[id] = card;
        order.push_back(card);
    }
    for (auto &[id, card] : cards_) {
        if (spare_.size() >= spare_cards) {
            delete card;
            continue;
        }
        content()->removeWidget(card);
        card->hide();
        card->setObjectName(QString());
        spare_.push_back(card);
    }
    cards_ = std::move(kept);
    // Lay the cards out in the given order (an unchanged order moves nothing).
    for (int index = 0; index < int(order.size()); ++index) {
        if (content()->indexOf(order[index]) == index) continue;
        content()->removeWidget(order[index]);
        content()->insertWidget(index, order[index]);
        // A new entry counts in the layout at once (and so in a dialog's fitted height).
        order[index]->show();
    }
}

QList<TransferCard *> TransfersView::cards() const {
    QList<TransferCard *> out;
    for (int i = 0; i < content()->count(); ++i)
        if (auto *card = qobject_cast<TransferCard *>(content()->itemAt(i)->widget())) out.append(card);
    return out;
}

}  // namespace views
