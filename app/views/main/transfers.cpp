#include "views/main/transfers.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "views/style/controls.h"
#include "views/style/icons.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

namespace {

constexpr int bar_steps = 1000;

// The keyboard focus, when inside `leaving`, moves on to the next control after it that
// takes the focus by Tab, so that it stays in the window.
void move_focus_out(QWidget *leaving) {
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !leaving->isAncestorOf(focus)) return;
    for (QWidget *next = focus->nextInFocusChain(); next != focus; next = next->nextInFocusChain()) {
        if (leaving->isAncestorOf(next) || next->window() != focus->window() || !next->isEnabled() ||
            !next->isVisible() || !(next->focusPolicy() & Qt::TabFocus))
            continue;
        next->setFocus(Qt::TabFocusReason);
        return;
    }
}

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

void TransferCard::setHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    // Greyed and out of the focus chain.
    if (held) move_focus_out(this);
    setEnabled(!held);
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
    cancel_button_->setVisible(!held_ && !TransfersView::finished(entry.transfer));
}

namespace {

// While cards are held: how often the pointer is asked about besides the window's leave
// and hide.
constexpr int recheck_ms = 500;

}  // namespace

TransfersView::TransfersView(std::function<void(const bridge::FileTransfer &)> cancel, QWidget *parent)
    : SectionBox(tr("File Transfers"), parent),
      cancel_(std::move(cancel)) {
    recheck_.setInterval(recheck_ms);
    connect(&recheck_, &QTimer::timeout, this, &TransfersView::release_held);
}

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
    const QList<TransferCard *> shown = cards();
    std::map<std::string, TransferCard *> kept;
    std::vector<TransferCard *> order;
    for (const TransferEntry &entry : transfers) {
        const std::string id = entry.transfer.id();
        if (kept.count(id)) continue;
        TransferCard *card;
        if (auto found = cards_.find(id); found != cards_.end()) {
            card = found->second;
            cards_.erase(found);
            card->setHeld(false);
            card->setEntry(entry);
        } else if (!spare_.empty()) {
            card = spare_.back();
            spare_.pop_back();
            card->setHeld(false);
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
    // The cards of ended transfers (those left in cards_): held where they are while the
    // pointer could be aiming at what lies below them, else gone.
    const bool hold = !cards_.empty() && pointer_busy();
    std::vector<std::pair<int, TransferCard *>> held;  // with their places, top to bottom
    for (int index = 0; index < int(shown.size()); ++index)
        if (auto found = cards_.find(shown[index]->objectName().toStdString());
            found != cards_.end() && found->second == shown[index])
            held.emplace_back(index, shown[index]);
    for (auto &[id, card] : cards_) {
        if (!hold) {
            remove(card);
            continue;
        }
        card->setHeld(true);
        kept[id] = card;
    }
    cards_ = std::move(kept);
    // A held card keeps its place among the others; new cards come after it.
    if (hold)
        for (const auto &[index, card] : held)
            order.insert(order.begin() + std::min<std::ptrdiff_t>(index, std::ptrdiff_t(order.size())), card);
    // Lay the cards out in that order (an unchanged order moves nothing).
    for (int index = 0; index < int(order.size()); ++index) {
        if (content()->indexOf(order[index]) == index) continue;
        content()->removeWidget(order[index]);
        content()->insertWidget(index, order[index]);
        // A new entry counts in the layout at once (and so in a dialog's fitted height).
        order[index]->show();
    }
    if (!hold) return;
    // Told when the pointer leaves the window or the window hides.
    if (watched_ != window()) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = window();
        watched_->installEventFilter(this);
    }
    recheck_.start();
}

bool TransfersView::pointer_busy() const {
    const QWidget *top = window();
    if (!top->isVisible()) return false;
    return top->underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton;
}

void TransfersView::remove(TransferCard *card) {
    move_focus_out(card);
    if (spare_.size() >= spare_cards) {
        delete card;
        return;
    }
    content()->removeWidget(card);
    card->hide();
    card->setObjectName(QString());
    spare_.push_back(card);
}

void TransfersView::release_held() {
    if (pointer_busy()) return;
    recheck_.stop();
    bool released = false;
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (!it->second->held()) {
            ++it;
            continue;
        }
        remove(it->second);
        it = cards_.erase(it);
        released = true;
    }
    if (released) emit cardsReleased();
}

bool TransfersView::eventFilter(QObject *watched, QEvent *event) {
    // Asked once the event is through: a leave may come with the click that ends a grab.
    if (watched == watched_ && recheck_.isActive() &&
        (event->type() == QEvent::Leave || event->type() == QEvent::Hide))
        QTimer::singleShot(0, this, &TransfersView::release_held);
    return SectionBox::eventFilter(watched, event);
}

QList<TransferCard *> TransfersView::cards() const {
    QList<TransferCard *> out;
    for (int i = 0; i < content()->count(); ++i)
        if (auto *card = qobject_cast<TransferCard *>(content()->itemAt(i)->widget())) out.append(card);
    return out;
}

}  // namespace views
