#include "bridge/relay.h"

namespace bridge {

namespace {

constexpr std::uint32_t kind_pointer_move = 1;
constexpr std::uint32_t flag_absolute = 0x4;

bool relative_move(const QxInputEvent &e) {
    return e.kind == kind_pointer_move && (e.flags & flag_absolute) == 0;
}

}  // namespace

std::shared_ptr<InputBatches::Batch> InputBatches::add(const QxInputEvent &event) {
    std::lock_guard lock(mutex_);
    if (current_) {
        current_->events.push_back(event);
        return nullptr;
    }
    current_ = std::make_shared<Batch>();
    current_->events.push_back(event);
    return current_;
}

std::vector<QxInputEvent> InputBatches::take(const std::shared_ptr<Batch> &batch) {
    std::vector<QxInputEvent> events;
    std::lock_guard lock(mutex_);
    if (current_ == batch) current_.reset();
    events.swap(batch->events);
    return merged(std::move(events));
}

void InputBatches::close_batch() {
    std::lock_guard lock(mutex_);
    current_.reset();
}

std::vector<QxInputEvent> InputBatches::merged(std::vector<QxInputEvent> events) {
    std::vector<QxInputEvent> out;
    out.reserve(events.size());
    for (const auto &e : events) {
        if (!out.empty()) {
            QxInputEvent &last = out.back();
            if (relative_move(last) && relative_move(e) && last.buttons == e.buttons &&
                last.modifiers == e.modifiers) {
                const double dx = last.delta_x + e.delta_x, dy = last.delta_y + e.delta_y;
                last = e;
                last.delta_x = dx;
                last.delta_y = dy;
                continue;
            }
        }
        out.push_back(e);
    }
    return out;
}

}  // namespace bridge
