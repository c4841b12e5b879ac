#include "program/prompt_binding.h"

namespace app {

PromptBinding::PromptBinding(model::AppModel &model, QObject *parent)
    : PromptBinding(model.prompts(), parent) {}

PromptBinding::PromptBinding(model::PromptQueue &queue, QObject *parent) : QObject(parent), queue_(queue) {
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
    // The closures hold the queue's answer; the queue ignores one that comes too late.
    views::PromptActions actions{[answered] { answered(true); }, [answered] { answered(false); }};
    dialog_ = new views::PromptDialog({question.title, question.message, question.accept, question.cancel},
                                      std::move(actions));
    dialog_->setObjectName(question.id);
    dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (clock_) dialog_->set_clock(clock_);
    // A question nobody here asked for comes up on top but leaves the keyboard to the
    // window the user types in (on X11 its user time is 0, which window managers take as
    // "do not focus"); a click on it gives it the focus as any window.
    dialog_->setAttribute(Qt::WA_ShowWithoutActivating, !question.requested);
    // A dialog without a parent is centred on the screen the pointer is on.
    dialog_->show();
    dialog_->raise();
    if (question.requested) dialog_->activateWindow();
}

void PromptBinding::set_clock(views::PromptDialog::Now now) {
    clock_ = std::move(now);
    if (dialog_) dialog_->set_clock(clock_);
}

void PromptBinding::take_down(const QString &id) {
    if (!dialog_ || id != id_) return;
    id_.clear();
    views::PromptDialog *dialog = dialog_;
    dialog_ = nullptr;
    dialog->hide();
    // The answer may come from the dialog's own button: delete it once that returns.
    dialog->deleteLater();
}

}  // namespace app
