#include "views/permission_guide/permission_guide.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/style/card.h"
#include "views/style/controls.h"
#include "views/style/fit.h"
#include "views/style/icons.h"
#include "views/style/text.h"

namespace views {

namespace {

// One step: a symbol (28 px frame), the title, the detail and the step's own controls.
QHBoxLayout *step(SymbolView *icon, QLabel *title, QLabel *detail, QLayout *action) {
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(title);
    texts->addWidget(detail);
    if (action) texts->addLayout(action);
    row->addLayout(texts, 1);
    return row;
}

}  // namespace

PermissionGuide::PermissionGuide(const PermissionGuideState &state, bool share_diagnostics,
                                 PermissionGuideActions actions, QWidget *parent)
    : QDialog(parent),
      actions_(std::move(actions)) {
    setWindowModality(Qt::WindowModal);
    // What does not fit the screen scrolls.
    auto *column = scrolling_column(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *logo = new QLabel;
    logo->setPixmap(app_icon().pixmap(QSize(56, 56), devicePixelRatioF()));
    logo->setFixedSize(56, 56);
    header->addWidget(logo, 0, Qt::AlignVCenter);
    auto *welcome = new QVBoxLayout;
    welcome->setSpacing(4);
    title_ = text_label({}, TextStyle::title2, false, true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    welcome->addWidget(title_);
    subtitle_ = text_label({}, TextStyle::body, true, true);
    welcome->addWidget(subtitle_);
    header->addLayout(welcome, 1);
    column->addLayout(header);

    const int extent = extent_for(text_font(TextStyle::title2, QApplication::font()));
    auto *steps = new QVBoxLayout;
    steps->setSpacing(14);
    access_icon_ = new SymbolView(QStringLiteral("hand.raised.fill"), Tint::orange, extent, 28);
    auto *access_action = new QVBoxLayout;
    access_hint_ = text_label({}, TextStyle::caption, true, true);
    access_hint_->setObjectName(QStringLiteral("access-hint"));
    access_action->addWidget(access_hint_);
    // Each step's title, then its detail.
    for (int i = 0; i < 4; ++i)
        step_texts_[i] = i % 2 == 0 ? text_label({}, TextStyle::headline, false, true)
                                    : text_label({}, TextStyle::subheadline, true, true);
    steps->addLayout(step(access_icon_, step_texts_[0], step_texts_[1], access_action));
    steps->addWidget(divider());
    auto *share_action = new QVBoxLayout;
    share_ = new QCheckBox;
    share_->setChecked(share_diagnostics);
    share_action->addWidget(share_);
    steps->addLayout(step(new SymbolView(QStringLiteral("chart.bar.xaxis"), Tint::accent, extent, 28),
                          step_texts_[2], step_texts_[3], share_action));
    column->addWidget(card(steps));

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    done_ = new QPushButton;
    done_->setAutoDefault(false);
    done_->setDefault(true);
    footer->addWidget(done_);
    column->addLayout(footer);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);

    poll_.setInterval(poll_interval_ms);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (actions_.refresh) actions_.refresh();
    });
    state_.trusted = !state.trusted;  // so that setState draws everything
    state_.diagnostics_sent = state.diagnostics_sent;
    state_.missing_extension = state.missing_extension;
    retranslate();
    setState(state);
    if (!state.trusted) poll_.start();
}

PermissionGuide::~PermissionGuide() { finish(); }

void PermissionGuide::setState(const PermissionGuideState &state) {
    if (state == state_) return;
    const bool texts_differ = state.diagnostics_sent != state_.diagnostics_sent ||
                              state.missing_extension != state_.missing_extension;
    state_ = state;
    if (texts_differ) retranslate();
    // Once access is seen the polling stops for good, even if it is later withdrawn.
    if (state.trusted) poll_.stop();
    access_icon_->setSymbol(state.trusted ? QStringLiteral("checkmark.circle.fill")
                                          : QStringLiteral("hand.raised.fill"),
                            state.trusted ? Tint::green : Tint::orange);
    access_hint_->setVisible(!state.trusted);
    show_access();
}

void PermissionGuide::show_access() {
    access_icon_->setAccessibleName(state_.trusted ? tr("Allowed") : tr("Not allowed"));
    done_->setText(state_.trusted ? tr("Get Started") : tr("Set Up Later"));
    fit_to_width(this, 460);
}

void PermissionGuide::retranslate() {
    setWindowTitle(tr("Welcome to Mavrole"));
    set_label_text(title_, tr("Welcome to Mavrole"));
    set_label_text(subtitle_, tr("Before you start, please complete the settings below."));
    // An X server without an extension needs another start of the server, and of Mavrole
    // on it: this page cannot update by itself then.
    set_label_text(
        access_hint_,
        state_.missing_extension.isEmpty()
            ? tr("Sharing the keyboard and mouse needs an X11 session: log out, choose an X11 (Xorg) "
                 "session on the login screen and log in again. This page updates by itself.")
            : tr("This X server lacks the %1 extension, which sharing the keyboard and mouse needs. "
                 "Turn it on in the X server's configuration or command line, or use an X server "
                 "that has it, then start Mavrole again.")
                  .arg(state_.missing_extension));
    set_label_text(step_texts_[0], tr("Input Access"));
    set_label_text(step_texts_[1], tr("Used to share the keyboard and mouse and to let other devices control "
                                      "this computer. Typed content is not stored."));
    set_label_text(step_texts_[2], tr("Help Improve Mavrole"));
    set_label_text(step_texts_[3],
                   state_.diagnostics_sent
                       ? tr("Anonymously sends disconnect reasons and connection-quality statistics, without "
                            "device information or input.")
                       : tr("This build has no address for diagnostic data: nothing is ever sent."));
    share_->setText(tr("Share anonymous diagnostics data"));
}

void PermissionGuide::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        show_access();
    }
}

void PermissionGuide::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PermissionGuide::hideEvent(QHideEvent *event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) finish();
}

void PermissionGuide::finish() {
    poll_.stop();
    if (finished_) return;
    finished_ = true;
    if (actions_.finished) actions_.finished(share_->isChecked());
}

}  // namespace views
