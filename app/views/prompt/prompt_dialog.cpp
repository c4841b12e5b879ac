#include "views/prompt/prompt_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "views/style/controls.h"
#include "views/style/fit.h"
#include "views/style/icons.h"
#include "views/style/peer_text.h"
#include "views/style/text.h"

namespace views {

PromptDialog::PromptDialog(const PromptState &state, PromptActions actions, QWidget *parent)
    : QDialog(parent),
      actions_(std::move(actions)) {
    setModal(false);
    setWindowModality(Qt::NonModal);
    // The window title bar shows plain text; the marks that isolate a peer's name in the
    // labels would show there as boxes on some window managers.
    setWindowTitle(without_isolation(state.title));
    setWindowIcon(app_icon());

    // What does not fit the screen scrolls.
    auto *column = scrolling_column(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(16);

    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    const int extent = extent_for(text_font(TextStyle::title2, QApplication::font())) * 2;
    auto *icon = new QLabel;
    icon->setPixmap(app_icon().pixmap(QSize(extent, extent)));
    icon->setFixedSize(extent, extent);
    top->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = text_label({}, TextStyle::headline, false, true);
    title_->setObjectName(QStringLiteral("title"));
    set_label_text(title_, state.title);
    message_ = text_label({}, TextStyle::body, false, true);
    message_->setObjectName(QStringLiteral("message"));
    set_label_text(message_, state.message);
    texts->addWidget(title_);
    texts->addWidget(message_);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(without_mnemonics(state.cancel));
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAccessibleName(state.cancel);
    // Only the accept button answers Return, even when the focus is on Cancel (Space
    // presses the focused button).
    cancel_->setAutoDefault(false);
    set_button_style(cancel_, ButtonStyle::automatic);
    accept_ = new QPushButton(without_mnemonics(state.accept));
    accept_->setObjectName(QStringLiteral("accept"));
    accept_->setAccessibleName(state.accept);
    accept_->setAutoDefault(false);
    accept_->setDefault(true);
    set_button_style(accept_, ButtonStyle::borderedProminent);
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);
    column->addLayout(buttons);

    connect(accept_, &QPushButton::clicked, this, [this] { answer(true); });
    connect(cancel_, &QPushButton::clicked, this, [this] { answer(false); });
    accept_->setFocus();
    fit_to_width(this, width);
    // Keys go to the focused button first, then up to the dialog: each one is watched.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>()) child->installEventFilter(this);
}

void PromptDialog::answer(bool accepted) {
    if (answered_) return;
    answered_ = true;
    const auto &action = accepted ? actions_.accept : actions_.decline;
    if (action) action();
}

void PromptDialog::reject() { answer(false); }

void PromptDialog::closeEvent(QCloseEvent *event) {
    // The owner takes the window down once the answer is in.
    event->ignore();
    answer(false);
}

void PromptDialog::changeEvent(QEvent *event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit_to_width(this, width);
    if (event->type() == QEvent::ActivationChange) {
        // Each time the window gets the focus back the guard starts again.
        quiet_since_ = isActiveWindow() ? std::optional(now_()) : std::nullopt;
        pressed_.clear();
    }
}

bool PromptDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return !takes_key(*static_cast<QKeyEvent *>(event));
    if (event->type() == QEvent::MouseButtonPress && actions_.turned_to) actions_.turned_to();
    return QDialog::eventFilter(watched, event);
}

bool PromptDialog::takes_key(const QKeyEvent &event) {
    const int key = event.key();
    if (event.type() == QEvent::KeyRelease) {
        if (!pressed_.contains(key)) return false;
        if (!event.isAutoRepeat()) pressed_.remove(key);
        return true;
    }
    if (event.isAutoRepeat() && pressed_.contains(key)) return true;
    if (!quiet_since_) return false;
    const auto t = now_();
    // A key typed within the guard, or the repeat of one held down from before, is typing
    // that goes on: it is held back and the guard starts again.
    if (event.isAutoRepeat() || t - *quiet_since_ < key_guard) {
        quiet_since_ = t;
        return false;
    }
    pressed_.insert(key);
    return true;
}

}  // namespace views
