#include "input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace input {
namespace {

constexpr std::size_t crowded = 1024;
constexpr std::size_t most_left = 4095;

bool is_motion_or_scroll(const QxInputEvent &e) { return e.kind == 1 || e.kind == 4; }

template <class Entries>
bool remove_oldest_motion(Entries &entries) {
    auto it = std::find_if(entries.begin(), entries.end(), [](const auto &entry) {
        auto *event = std::get_if<QxInputEvent>(&entry);
        return event && is_motion_or_scroll(*event);
    });
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

// Shared crowding rule: make room by dropping motion; refuse only when too many
// entries that must not be dropped are pending.
template <class Entries>
Result<bool> make_room(Entries &entries, const QxInputEvent &incoming, const char *full_text) {
    if (entries.size() < crowded) return true;
    if (!remove_oldest_motion(entries) && is_motion_or_scroll(incoming)) return false;
    if (entries.size() > most_left) return fail(full_text);
    return true;
}

}  // namespace

Status validate(const QxInputEvent &e) {
    if (e.kind < 1 || e.kind > 6) return fail("unknown input event kind");
    if ((e.kind == 2 || e.kind == 3) && (e.code < 1 || e.code > 32))
        return fail("pointer button must be in the range 1...32");
    if (e.kind == 5 || e.kind == 6) {
        if (e.code < 1 || e.code > 65535) return fail("keyboard event must contain a USB HID usage");
        if (e.key_symbol > 0x10FFFF || (e.key_symbol >= 0xD800 && e.key_symbol <= 0xDFFF))
            return fail("keyboard symbol is not a valid Unicode scalar");
    }
    if (e.flags > 7) return fail("input event contains unknown flags");
    if (e.modifiers & ~0xFF1Fu) return fail("input event contains unknown modifiers");
    if (e.repeat_count > 65535) return fail("input repeat count is too large");
    for (double v : {e.x, e.y, e.delta_x, e.delta_y, e.scroll_x, e.scroll_y})
        if (!std::isfinite(v)) return fail("input event contains non-finite coordinates");
    return {};
}

std::uint64_t monotonic_micros() {
    // The start instant is fixed once per process; every later reading counts from it.
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) +
           1;
}

bool try_merge(QxInputEvent &last, const QxInputEvent &next) {
    if (last.kind == 1 && next.kind == 1 && !(last.flags & 0x4) && !(next.flags & 0x4)) {
        last.flags = next.flags;
        last.delta_x += next.delta_x;
        last.delta_y += next.delta_y;
    } else if (last.kind == 4 && next.kind == 4) {
        last.flags |= next.flags;
        last.scroll_x += next.scroll_x;
        last.scroll_y += next.scroll_y;
    } else {
        return false;
    }
    last.modifiers = next.modifiers;
    last.buttons = next.buttons;
    last.timestamp_micros = next.timestamp_micros;
    last.x = next.x;
    last.y = next.y;
    return true;
}

Result<PlatformPush> PlatformInputQueue::push(QxInputEvent event) {
    if (auto valid = validate(event); !valid) return fail(valid.error());
    event.sequence = 0;
    event.reserved = 0;
    event.timestamp_micros = monotonic_micros();

    std::lock_guard lock(mutex_);
    // Straight to the peer's queue; under this lock, so that a drain or an entry queued
    // meanwhile cannot be overtaken.
    if (route_ && entries_.empty()) {
        auto pushed = route_->push(event);
        if (!pushed) return fail(pushed.error());
        return PlatformPush{*pushed, false};
    }
    if (!entries_.empty())
        if (auto *last = std::get_if<QxInputEvent>(&entries_.back()); last && try_merge(*last, event)) {
            bool due = !wake_flag_;
            wake_flag_ = true;
            return PlatformPush{PushOutcome::Merged, due};
        }
    auto room = make_room(entries_, event, "platform critical input queue is full");
    if (!room) return fail(room.error());
    if (!*room) return PlatformPush{PushOutcome::Dropped, false};
    entries_.emplace_back(event);
    bool due = !wake_flag_;
    wake_flag_ = true;
    return PlatformPush{PushOutcome::Appended, due};
}

bool PlatformInputQueue::push_control(PlatformEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    bool due = !wake_flag_;
    wake_flag_ = true;
    return due;
}

std::vector<PlatformEntry> PlatformInputQueue::drain() {
    std::lock_guard lock(mutex_);
    wake_flag_ = false;
    // What is drained reaches the peer's queue only when the main loop handles it: records
    // pushed meanwhile wait here behind it.
    route_.reset();
    std::vector<PlatformEntry> out(std::make_move_iterator(entries_.begin()),
                                   std::make_move_iterator(entries_.end()));
    entries_.clear();
    return out;
}

std::size_t PlatformInputQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void PlatformInputQueue::set_route(std::shared_ptr<OutboundInputQueue> route) {
    std::shared_ptr<OutboundInputQueue> old;  // released outside the lock
    std::lock_guard lock(mutex_);
    old = std::exchange(route_, std::move(route));
}

Result<PushOutcome> OutboundInputQueue::push(QxInputEvent event) {
    if (auto valid = validate(event); !valid) return fail(valid.error());
    event.sequence = 0;
    event.reserved = 0;
    PushOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        auto *last = entries_.empty() ? nullptr : std::get_if<QxInputEvent>(&entries_.back());
        if (last && try_merge(*last, event)) {
            outcome = PushOutcome::Merged;
        } else {
            auto room = make_room(entries_, event, "critical input queue is full");
            if (!room) return fail(room.error());
            if (!*room) return PushOutcome::Dropped;
            entries_.emplace_back(event);
            outcome = PushOutcome::Appended;
        }
    }
    wake();
    return outcome;
}

void OutboundInputQueue::reset() {
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
        entries_.emplace_back(Reset{});
    }
    wake();
}

std::optional<OutboundMessage> OutboundInputQueue::pop_message() {
    std::lock_guard lock(mutex_);
    auto take_sequence = [this] {
        std::uint64_t n = next_sequence_;
        next_sequence_ = n == std::numeric_limits<std::uint64_t>::max() ? 1 : n + 1;
        return n;
    };
    if (entries_.empty()) return std::nullopt;
    if (std::holds_alternative<Reset>(entries_.front())) {
        entries_.pop_front();
        return OutboundMessage{OutboundReset{take_sequence()}};
    }
    OutboundBatch batch;
    while (!entries_.empty() && batch.events.size() < 64) {
        auto *event = std::get_if<QxInputEvent>(&entries_.front());
        if (!event) break;
        QxInputEvent numbered = *event;
        numbered.sequence = take_sequence();
        if (batch.events.empty()) batch.first_sequence = numbered.sequence;
        batch.events.push_back(numbered);
        entries_.pop_front();
    }
    return OutboundMessage{std::move(batch)};
}

bool OutboundInputQueue::only_motion() const {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return false;
    return std::all_of(entries_.begin(), entries_.end(), [](const auto &entry) {
        auto *event = std::get_if<QxInputEvent>(&entry);
        return event && is_motion_or_scroll(*event) && !(event->flags & 0x4);
    });
}

void OutboundInputQueue::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void OutboundInputQueue::wake() {
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        waker = waker_;
    }
    if (waker) waker();
}

std::optional<std::uint64_t> InputTiming::held_up(std::uint64_t sent, Clock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    using std::chrono::seconds;
    if (sent == 0) return std::nullopt;
    if (!origin) origin = now;
    if (!window_start) {
        window_start = now;
        previous_counts = false;
        window_lowest.reset();
    } else if (duration_cast<seconds>(now - *window_start).count() >= 30) {
        auto since_old = duration_cast<seconds>(now - *window_start).count();
        if (window_lowest) {
            previous_lowest = *window_lowest;
            previous_counts = since_old < 60;
        } else {
            previous_counts = false;
        }
        window_start = now;
        window_lowest.reset();
    }
    constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
    std::int64_t local = duration_cast<microseconds>(now - *origin).count();
    std::int64_t sent_clamped = static_cast<std::int64_t>(std::min<std::uint64_t>(sent, i64_max));
    std::int64_t offset;
    if (__builtin_sub_overflow(local, sent_clamped, &offset)) offset = local < 0 ? i64_min : i64_max;
    window_lowest = window_lowest ? std::min(*window_lowest, offset) : offset;
    std::int64_t base = previous_counts ? std::min(*window_lowest, previous_lowest) : *window_lowest;
    std::int64_t held;
    if (__builtin_sub_overflow(offset, base, &held)) held = i64_max;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(held, 0));
}

}  // namespace input
