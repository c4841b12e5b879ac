#include "program/prompt_binding.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "platform/window_focus/window_focus.h"

namespace app {

PromptBinding::PromptBinding(model::AppModel &model, QObject *parent)
    : PromptBinding(model.prompts(), parent) {}

PromptBinding::PromptBinding(model::PromptQueue &queue, QObject *parent)
    : QObject(parent),
      queue_(queue),
      focus_return_(std::make_unique<platform::FocusReturn>()),
      frame_presses_(std::make_unique<platform::FramePresses>()) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &PromptBinding::application_state);
    queue_.set_presenter(this);
}

PromptBinding::~PromptBinding() {
    const QPointer<views::PromptDialog> open = dialog_;
    queue_.set_presenter(nullptr);
    delete open;  // not left to a deferred delete that no event loop may run any more
}

void PromptBinding::show(const model::Question &question, std::function<void(bool)> answered) {
    take_down(id_);
    id_ = question.id;
    // Asked for, and the user is still with the program (the focus on one of its windows):
    // typing that follows is meant for the question.
    const bool focused = question.requested && platform::focus_is_ours();
    focus_return_->note();
    // The closures hold the queue's answer; the queue ignores one that comes too late.
    views::PromptActions actions{[answered] { answered(true); }, [answered] { answered(false); },
                                 [this] { turn_to(); }};
    dialog_ = new views::PromptDialog({question.title, question.message, question.accept, question.cancel},
                                      std::move(actions));
    dialog_->setObjectName(question.id);
    dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (clock_) dialog_->set_clock(clock_);
    // Above the user's windows, where it is seen.
    dialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Any other question comes up without the focus and refuses it, so that no window
    // manager hands it the user's typing (on X11 its user time is 0 as well); a click on it
    // gives it the focus (turn_to).
    refusing_ = !focused;
    dialog_->setAttribute(Qt::WA_ShowWithoutActivating, refusing_);
    if (refusing_) {
        dialog_->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        dialog_->winId();
        platform::set_takes_focus(dialog_->windowHandle(), false);
        // Kept above the window the user types in, even one shown full screen.
        focus_return_->stand_above_noted(dialog_->windowHandle());
    }
    // A click on its frame (the title bar) turns to it too: the window hears nothing of it.
    if (refusing_) frame_presses_->watch(dialog_->windowHandle(), [this] { turn_to(); });
    // A dialog without a parent is centred on the screen the pointer is on.
    dialog_->show();
    dialog_->raise();
    if (focused) dialog_->activateWindow();
}

void PromptBinding::turn_to() {
    if (!dialog_ || !refusing_) return;
    refusing_ = false;
    frame_presses_->watch(nullptr, nullptr);
    dialog_->overrideWindowFlags(dialog_->windowFlags() & ~Qt::WindowDoesNotAcceptFocus);
    platform::set_takes_focus(dialog_->windowHandle(), true);
    platform::take_focus(dialog_->windowHandle());
}

void PromptBinding::application_state(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        // The user came to the program (a task bar, Alt+Tab, a click on its main window):
        // the question waiting there is theirs to answer, by the keyboard too.
        if (dialog_ && dialog_->isVisible()) turn_to();
    } else {
        // Off to another program: a pairing asked for before opens as one nobody asked for.
        queue_.user_left();
    }
}

void PromptBinding::set_clock(views::PromptDialog::Now now) {
    clock_ = std::move(now);
    if (dialog_) dialog_->set_clock(clock_);
}

void PromptBinding::take_down(const QString &id) {
    if (!dialog_ || id != id_) return;
    id_.clear();
    frame_presses_->watch(nullptr, nullptr);
    views::PromptDialog *dialog = dialog_;
    dialog_ = nullptr;
    dialog->hide();
    // The answer may come from the dialog's own button: delete it once that returns.
    dialog->deleteLater();
    if (returning_) return;
    returning_ = true;
    QTimer::singleShot(0, this, [this] {
        returning_ = false;
        if (!dialog_ || refusing_) focus_return_->give_back();
    });
}

}  // namespace app
