#include "bridge/relay.h"

namespace bridge {

namespace {

constexpr std::uint32_t kind_pointer_move = 1;
constexpr std::uint32_t kind_scroll = 4;
constexpr std::uint32_t flag_absolute = 0x4;

bool relative_move(const QxInputEvent &e) {
    return e.kind == kind_pointer_move && (e.flags & flag_absolute) == 0;
}

bool absolute_move(const QxInputEvent &e) {
    return e.kind == kind_pointer_move && (e.flags & flag_absolute) != 0;
}

bool motion_or_scroll(const QxInputEvent &e) { return e.kind == kind_pointer_move || e.kind == kind_scroll; }

// Merges a relative move into the relative move before it (same buttons and modifiers):
// the sum of their deltas, the later one's other fields.
bool merge_move(QxInputEvent &last, const QxInputEvent &e) {
    if (!relative_move(last) || !relative_move(e) || last.buttons != e.buttons ||
        last.modifiers != e.modifiers)
        return false;
    const double dx = last.delta_x + e.delta_x, dy = last.delta_y + e.delta_y;
    last = e;
    last.delta_x = dx;
    last.delta_y = dy;
    return true;
}

}  // namespace

std::shared_ptr<InputBatches::Batch> InputBatches::add(const QxInputEvent &event) {
    std::lock_guard lock(mutex_);
    if (current_) {
        if (motion_or_scroll(event) && current_->motion >= crowded) {
            auto &last = current_->events.back();
            // A position is never dropped: it replaces the position right before it, or
            // joins after whatever came between (one per key, button or run of moves).
            if (!absolute_move(event))
                merge_move(last, event);
            else if (absolute_move(last))
                last = event;
            else {
                current_->events.push_back(event);
                ++current_->motion;
            }
            return nullptr;
        }
        current_->events.push_back(event);
        current_->motion += motion_or_scroll(event);
        return nullptr;
    }
    current_ = std::make_shared<Batch>();
    current_->events.push_back(event);
    current_->motion = motion_or_scroll(event);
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
    for (const auto &e : events)
        if (out.empty() || !merge_move(out.back(), e)) out.push_back(e);
    return out;
}

}  // namespace bridge
