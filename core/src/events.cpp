#include "events.h"

#include <mutex>

#include "reason.h"

EventSink EventSink::from_host(QxEventCallback on_event, QxInputCallback on_input, void *context) {
    EventSink sink;
    if (on_event)
        sink.on_event_fn = std::make_shared<const std::function<void(const char *)>>(
            [on_event, context](const char *text) { on_event(text, context); });
    if (on_input)
        sink.on_input_fn = std::make_shared<const std::function<void(const QxInputEvent &)>>(
            [on_input, context](const QxInputEvent &event) {
                QxInputEvent copy = event;
                on_input(&copy, context);
            });
    return sink;
}

namespace events {

std::string render(Json value) {
    if (value.is_object()) {
        const char *code = nullptr;
        auto name = value.find("event");
        if (name != value.end() && name->is_string() && name->get_ref<const std::string &>() == "error") {
            auto message = value.find("message");
            if (message != value.end() && message->is_string())
                code = reason::error_code(message->get_ref<const std::string &>());
        } else {
            auto why = value.find("reason");
            if (why != value.end() && why->is_string())
                code = reason::reason_code(why->get_ref<const std::string &>());
        }
        if (code) value["reason_code"] = code;
    }
    // Invalid UTF-8 from a peer must not stop an event: replace it instead of failing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace events

class HostLane {
public:
    explicit HostLane(std::function<void(std::function<void()>)> run) : run_(std::move(run)) {}

    // Queues `deliver` on the runner when `always` or while earlier ones are still on their
    // way; false when the caller is to deliver now.
    static bool take(const std::shared_ptr<HostLane> &lane, std::function<void()> deliver, bool always) {
        {
            std::lock_guard lock(lane->mutex_);
            if (!always && lane->pending_ == 0) return false;
            ++lane->pending_;
        }
        lane->run_([lane, deliver = std::move(deliver)] {
            deliver();
            std::lock_guard lock(lane->mutex_);
            --lane->pending_;
        });
        return true;
    }

private:
    std::mutex mutex_;
    int pending_ = 0;
    std::function<void(std::function<void()>)> run_;
};

EventSink EventSink::with_lane(std::function<void(std::function<void()>)> run) const {
    EventSink sink = *this;
    sink.lane = std::make_shared<HostLane>(std::move(run));
    return sink;
}

void EventSink::hand_off(std::string text) const {
    if (!on_event_fn) return;
    if (!lane) {
        on_event(text);
        return;
    }
    HostLane::take(
        lane, [fn = on_event_fn, text = std::move(text)] { (*fn)(text.c_str()); }, true);
}

void EventSink::emit_value(Json value) const {
    if (!on_event_fn) return;
    on_event(events::render(std::move(value)));
}

void EventSink::emit_error(std::string_view message) const {
    emit_value(Json{{"event", "error"}, {"message", std::string(message)}});
}

void EventSink::on_event(const std::string &text) const {
    if (!on_event_fn) return;
    // Behind an event still on the lane, this one follows it there.
    if (lane && HostLane::take(
                    lane, [fn = on_event_fn, text] { (*fn)(text.c_str()); }, false))
        return;
    // std::string keeps its own NUL terminator; the copy lives for the call.
    (*on_event_fn)(text.c_str());
}

void EventSink::on_input(const QxInputEvent &event) const {
    if (on_input_fn) (*on_input_fn)(event);
}
