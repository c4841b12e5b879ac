// The prompt queue's questions on screen: the open question becomes a prompt dialog, its
// buttons answer the queue, and the queue's take-down closes it. One dialog at a time,
// because the queue opens one question at a time. Every question stands above the user's
// windows. Only a question the user asked for while they are still with the program takes
// the keyboard focus when it opens; any other refuses it until the user clicks it or turns
// to the program. When a question goes, the focus goes back to the window the user worked in.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "model/app_model.h"
#include "model/prompt_queue.h"
#include "views/prompt/prompt_dialog.h"

namespace platform {
class FocusReturn;
class FramePresses;
}

namespace app {

class PromptBinding : public QObject, public model::PromptPresenter {
    Q_OBJECT
public:
    // Presents the model's questions from now on, the one already open first.
    explicit PromptBinding(model::AppModel &model, QObject *parent = nullptr);
    explicit PromptBinding(model::PromptQueue &queue, QObject *parent = nullptr);
    // The open question goes back to waiting for a presenter.
    ~PromptBinding() override;

    // The dialog on screen, none when no question is open.
    views::PromptDialog *dialog() const { return dialog_; }
    // Whether the open dialog refuses the keyboard focus (nobody asked for it, and the user
    // has not turned to it yet).
    bool refuses_focus() const { return dialog_ && refusing_; }

    void show(const model::Question &question, std::function<void(bool accepted)> answered) override;
    void take_down(const QString &id) override;
    // The clock of the dialogs' key guard (tests).
    void set_clock(views::PromptDialog::Now now);

private:
    // The user turned to the open question (clicked it, its frame too, or came to the
    // program): it takes
    // the focus from now on, and gets it.
    void turn_to();
    void application_state(Qt::ApplicationState state);

    model::PromptQueue &queue_;
    views::PromptDialog::Now clock_;
    QPointer<views::PromptDialog> dialog_;
    QString id_;
    bool refusing_ = false;
    // A question went: the focus goes back once the event loop runs, unless a question
    // the user asked for opened in its place.
    bool returning_ = false;
    std::unique_ptr<platform::FocusReturn> focus_return_;
    std::unique_ptr<platform::FramePresses> frame_presses_;
};

}  // namespace app
