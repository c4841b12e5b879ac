#include "views/main/notices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "views/style/controls.h"
#include "views/style/icons.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

namespace {

// The time of day to the second, in the language's own way, without the time zone.
QString clock_time(const QDateTime &at) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    format.replace(zone, QStringLiteral(" "));
    return locale.toString(at.time(), format.trimmed());
}

}  // namespace

Notice::Notice(const QString &symbol, Tint tint, const QString &title, const std::optional<QString> &detail,
               QPushButton *action, QWidget *parent)
    : QWidget(parent),
      tint_(tint) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *title_label = text_label(title, TextStyle::headline, false, true);
    title_label->setObjectName(QStringLiteral("title"));
    set_selectable(title_label);
    auto *icon =
        new SymbolView(symbol, tint, extent_for(title_label->font()), extent_for(title_label->font()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_label);
    if (detail) {
        auto *detail_label = text_label(*detail, TextStyle::subheadline, true, true);
        detail_label->setObjectName(QStringLiteral("detail"));
        set_selectable(detail_label);
        texts->addWidget(detail_label);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(action, 0, Qt::AlignVCenter);
}

void Notice::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint_color(tint_, palette());
    fill.setAlphaF(0.1);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, fill);
}

Notices::Notices(NoticesActions actions, QWidget *parent) : QWidget(parent), actions_(std::move(actions)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    rebuild();
}

void Notices::setState(const NoticesState &state) {
    if (built_ && state == state_) return;
    state_ = state;
    rebuild();
}

void Notices::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The banners' texts are the catalog's: they are made again in the new language.
    if (event->type() == QEvent::LanguageChange) rebuild();
}

QList<Notice *> Notices::notices() const {
    QList<Notice *> out;
    for (int i = 0; i < column_->count(); ++i)
        if (auto *notice = qobject_cast<Notice *>(column_->itemAt(i)->widget())) out.append(notice);
    return out;
}

void Notices::rebuild() {
    built_ = true;
    while (QLayoutItem *item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto button = [](const QString &text, ButtonStyle style, const std::function<void()> &action) {
        auto *b = new QPushButton(text);
        b->setAutoDefault(false);
        set_button_style(b, style);
        QObject::connect(b, &QPushButton::clicked, b, [action] {
            if (action) action();
        });
        return b;
    };
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    if (state_.core_failure)
        column_->addWidget(
            new Notice(warning, Tint::red, tr("The connection service failed to start"),
                       *state_.core_failure + QLatin1Char('\n') +
                           state_.core_failure_advice.value_or(
                               tr("Make sure no other copy of Mavrole is running, then try again.")),
                       button(tr("Retry"), ButtonStyle::automatic, actions_.retry)));
    if (state_.last_error)
        column_->addWidget(new Notice(warning, Tint::orange, *state_.last_error, std::nullopt,
                                      button(tr("Close"), ButtonStyle::borderless, actions_.close_error)));
    for (std::size_t i = 0; i < state_.messages.size(); ++i) {
        const NoticeText &message = state_.messages[i];
        const auto close = [this, i] {
            if (actions_.close_message) actions_.close_message(i);
        };
        column_->addWidget(new Notice(QStringLiteral("exclamationmark.circle"), Tint::orange, message.title,
                                      message.detail.isEmpty() ? std::nullopt : std::optional(message.detail),
                                      button(tr("Close"), ButtonStyle::borderless, close)));
    }
    for (const BlockedLink &blocked : state_.blocked_links) {
        const auto close = [this, id = blocked.peer_id] {
            if (actions_.close_blocked_link) actions_.close_blocked_link(id);
        };
        column_->addWidget(new Notice(
            warning, Tint::orange, tr("The clipboard and files cannot reach %1").arg(blocked.name),
            tr("Could not set up the connection for the clipboard and files. Check that a firewall on "
               "either computer lets UDP through between the two: see “Connected, but the clipboard and "
               "files do not arrive” in the README."),
            button(tr("Close"), ButtonStyle::borderless, close)));
    }
    if (state_.turned_away || state_.pairing_paused) {
        QString title, detail;
        if (state_.turned_away) {
            title = tr("%1 asked to pair and was turned away").arg(*state_.turned_away);
            detail = state_.turned_away_listed
                         ? tr("Only one pairing runs at a time. Once the open one is done, click “Connect” "
                              "in its row: you and its user then both compare a code.")
                         : tr("Only one pairing runs at a time. Once the open one is done, have its user "
                              "click “Connect” again: you and its user then both compare a code.");
        } else {
            title = tr("Pairing requests from other devices are paused");
            detail = state_.pairing_resumes
                         ? tr("You declined one, so requests that come before %1 are turned away. To pair "
                              "with a device now, click “Connect” in its row: you and its user then both "
                              "compare a code.")
                               .arg(clock_time(*state_.pairing_resumes))
                         : tr("You declined one a short while ago, so requests that come now are turned "
                              "away. To pair with a device now, click “Connect” in its row: you and its user "
                              "then both compare a code.");
        }
        column_->addWidget(new Notice(QStringLiteral("lock.shield"), Tint::orange, title, detail,
                                      button(tr("Close"), ButtonStyle::borderless, actions_.close_pairing)));
    }
    if (state_.accessibility_missing)
        column_->addWidget(
            new Notice(QStringLiteral("hand.raised.fill"), Tint::orange, tr("Input access needed"),
                       tr("Once allowed, the keyboard and mouse can be shared and you can switch to other "
                          "devices from the screen edge."),
                       button(tr("Allow"), ButtonStyle::borderedProminent, actions_.authorize)));
    if (state_.pointer_locked)
        column_->addWidget(new Notice(
            QStringLiteral("lock.fill"), Tint::orange, tr("The pointer is locked to this screen"),
            std::nullopt, button(tr("Unlock (Ctrl+Alt+Super+L)"), ButtonStyle::automatic, actions_.unlock)));
    // Without banners the block takes no room (and no spacing) in the window's column.
    if (parentWidget() != nullptr) setVisible(column_->count() > 0);
    // New banners count in the layout at once, not a turn of the event loop later.
    for (Notice *notice : notices()) notice->show();
}

}  // namespace views
