// One yes-or-no question in a window of its own that does not block the rest of the
// program: a title, a message and two buttons. Return presses the accept button wherever
// the focus is; Escape and the window's close button decline. The dialog never closes
// itself: whoever shows it takes it down once the answer is in (or the question was
// withdrawn), so the answer closures run at most once, together.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <functional>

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
};

class PromptDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 420;

    PromptDialog(const PromptState &state, PromptActions actions, QWidget *parent = nullptr);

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

private:
    void answer(bool accepted);

    PromptActions actions_;
    QLabel *title_;
    QLabel *message_;
    QPushButton *accept_;
    QPushButton *cancel_;
    bool answered_ = false;
};

}  // namespace views
