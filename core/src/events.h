// The core's outlet to the host: JSON events and replayed input records.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mavrole_core.h"

// Event objects keep their members sorted, so they are written in ascending key order.
using Json = nlohmann::json;

// The value, or null when there is none.
template <class T>
Json json_or_null(const std::optional<T> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// Hands events to the host on a runner off the main loop, in order: once one goes that
// way, the events after it follow it there until it is empty again.
class HostLane;

struct EventSink {
    std::shared_ptr<const std::function<void(const char *)>> on_event_fn;
    std::shared_ptr<const std::function<void(const QxInputEvent &)>> on_input_fn;
    std::shared_ptr<HostLane> lane;

    // Wraps the host's callbacks; a NULL callback drops what was meant for it.
    static EventSink from_host(QxEventCallback on_event, QxInputCallback on_input, void *context);
    // The same sink with a lane on `run` (a serial runner) for hand_off().
    EventSink with_lane(std::function<void(std::function<void()>)> run) const;

    // Adds "reason_code" where due, writes compact JSON and hands it to the host.
    void emit_value(Json value) const;
    // {"event": "error", "message": message}
    void emit_error(std::string_view message) const;
    void on_input(const QxInputEvent &event) const;
    void on_event(const std::string &text) const;
    // An event the host takes long to copy (megabytes of a peer's clipboard) goes on the
    // lane, so that the caller's thread goes on with input meanwhile; without a lane it is
    // delivered now.
    void hand_off(std::string text) const;
};

namespace events {

// The text emit_value would deliver for this value (reason code added, sorted, compact).
std::string render(Json value);

}  // namespace events
