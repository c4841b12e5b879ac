#include "input/cursor_hider.h"

#include "input/log.h"

namespace input {

void PointerVisibility::hide() {
    if (hidden_) return;
    const bool ok = cursor_.hide();
    hidden_ = ok;
    qCDebug(input_log, "hide result=%d background=%d", ok ? 0 : -1, 1);
}

void PointerVisibility::show() {
    if (!hidden_) return;
    const bool ok = cursor_.show();
    hidden_ = false;
    qCDebug(input_log, "show result=%d", ok ? 0 : -1);
}

CursorCover::CursorCover(const Clock &clock, std::vector<platform::Point> over, std::function<void()> owned)
    : points_(std::move(over)) {
    std::weak_ptr<void> alive = lifetime_.token();
    clock.after(0, [this, alive, owned = std::move(owned)] {
        if (alive.expired() || removed_) return;
        if (owned) owned();
    });
}

CursorHider::CursorHider(PointerVisibility &visibility, platform::MotionMonitor &monitor,
                         platform::Cursor &cursor, Clock clock)
    : visibility_(visibility),
      monitor_(monitor),
      cursor_(cursor),
      clock_(std::move(clock)) {}

CursorHider::~CursorHider() {
    if (monitoring_) monitor_.stop();
}

void CursorHider::hideUntilLocalMotion() {
    if (monitoring_) return;
    std::weak_ptr<void> alive = lifetime_.token();
    monitoring_ = monitor_.start([this, alive](const platform::TapEvent &e) {
        if (!alive.expired()) motion(e);
    });
    if (!monitoring_) {
        reveal();
        return;
    }
    visibility_.hide();
    std::vector<platform::Point> over;
    if (auto at = cursor_.location()) over.push_back(*at);
    cover_ = std::make_unique<CursorCover>(clock_, std::move(over), nullptr);
}

void CursorHider::motion(const platform::TapEvent &e) {
    // Replayed input from a peer and our own cursor moves do not count as the user's.
    if (e.synthetic) return;
    namespace t = platform::event_type;
    switch (e.type) {
    case t::left_down:
    case t::right_down:
    case t::other_down:
    case t::mouse_moved:
    case t::left_dragged:
    case t::right_dragged:
    case t::other_dragged:
    case t::scroll_wheel: break;
    default: return;  // keys do not reveal the cursor
    }
    qCDebug(input_log, "revealed by %s", e.describe().c_str());
    reveal();
}

void CursorHider::reveal() {
    if (!monitoring_) return;
    monitor_.stop();
    monitoring_ = false;
    if (cover_) cover_->remove();
    cover_.reset();
    visibility_.show();
}

}  // namespace input
