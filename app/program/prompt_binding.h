// The prompt queue's questions on screen: the open question becomes a prompt dialog, its
// buttons answer the queue, and the queue's take-down closes it. One dialog at a time,
// because the queue opens one question at a time. Only a question the user asked for
// takes the keyboard focus when it opens.
#pragma once

#include <QObject>
#include <QPointer>

#include "model/app_model.h"
#include "model/prompt_queue.h"
#include "views/prompt/prompt_dialog.h"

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

    void show(const model::Question &question, std::function<void(bool accepted)> answered) override;
    void take_down(const QString &id) override;
    // The clock of the dialogs' key guard (tests).
    void set_clock(views::PromptDialog::Now now);

private:
    model::PromptQueue &queue_;
    views::PromptDialog::Now clock_;
    QPointer<views::PromptDialog> dialog_;
    QString id_;
};

}  // namespace app
