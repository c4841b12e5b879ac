// A presenter without windows: it keeps the question on screen and lets a test (or a test
// host) press its buttons.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "model/prompt_queue.h"

namespace model {

class SimPromptPresenter : public PromptPresenter {
public:
    void show(const Question &question, std::function<void(bool)> answered) override {
        shown.push_back(question);
        open = question;
        answered_ = std::move(answered);
        if (on_show) on_show(question);
    }
    void take_down(const QString &id) override {
        taken_down.push_back(id);
        if (open && open->id == id) {
            open.reset();
            answered_ = nullptr;
        }
    }

    // The user presses accept (true) or cancel (false) on the open question; false when
    // none is open.
    bool press(bool accept) {
        if (!open || !answered_) return false;
        auto answered = answered_;  // the queue takes the question down while answering
        answered(accept);
        return true;
    }

    std::optional<Question> open;
    std::vector<Question> shown;
    std::vector<QString> taken_down;
    std::function<void(const Question &)> on_show;

private:
    std::function<void(bool)> answered_;
};

}  // namespace model
