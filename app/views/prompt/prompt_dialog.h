// One yes-or-no question in a window of its own that does not block the rest of the
// program: a title, a message and two buttons. Return presses the accept button wherever
// the focus is; Escape and the window's close button decline. A question can come up
// while the user types elsewhere, so keys answer it only once its window has had the focus
// for `key_guard` with no key typed meanwhile; clicks and accessibility actions answer it at
// once. The dialog never closes itself: whoever shows it takes it down once the answer is in
// (or the question was withdrawn), so the answer closures run at most once, together.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

namespace views {

// The texts, localized already; peer-chosen parts went through peer_text().
struct PromptState {
    QString title;
    QString message;
    QString accept;  // the accept button's title
    QString cancel;  // the other button's title
};

struct PromptActions {
    std::function<void()> accept;
    std::function<void()> decline;
    // A mouse button went down on the window: the user turned to it (called before the
    // press reaches the control under the pointer).
    std::function<void()> turned_to;
};

class PromptDialog : public QDialog {
    Q_OBJECT
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int width = 420;
    // How long the window holds the focus, with no key typed, before a key press answers
    // it: typing meant for the window the user worked in, which runs on after this one took
    // the focus, must not press a button. Each key it holds back starts the time again, so
    // an unbroken stream of typing never answers.
    static constexpr std::chrono::milliseconds key_guard{1000};

    PromptDialog(const PromptState &state, PromptActions actions, QWidget *parent = nullptr);

    // The clock of `key_guard` (tests).
    void set_clock(Now now) { now_ = std::move(now); }

    QLabel *titleLabel() const { return title_; }
    QLabel *messageLabel() const { return message_; }
    QPushButton *acceptButton() const { return accept_; }
    QPushButton *cancelButton() const { return cancel_; }
    // Whether the user answered (the closures ran).
    bool answered() const { return answered_; }

    // Escape: declines. The window stays until its owner takes it down.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answer(bool accepted);
    // Whether a key event reaches the window's widgets.
    bool takes_key(const QKeyEvent &event);

    PromptActions actions_;
    Now now_ = [] { return std::chrono::steady_clock::now(); };
    // Since when the window has had the focus with no key held back; none while it has not
    // the focus.
    std::optional<std::chrono::steady_clock::time_point> quiet_since_;
    // The keys whose press was taken since the window got the focus: only their repeats and
    // releases are taken, so a key held down from before answers nothing.
    QSet<int> pressed_;
    QLabel *title_;
    QLabel *message_;
    QPushButton *accept_;
    QPushButton *cancel_;
    bool answered_ = false;
};

}  // namespace views
