#include "host_output.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace host {

namespace {

std::mutex output_mutex;

}  // namespace

void write_line(std::string_view text) {
    std::string line(text);
    for (char &c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line.push_back('\n');
    std::lock_guard lock(output_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void write_json(const nlohmann::ordered_json &value) {
    write_line(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::ordered_json input_record_json(const QxInputEvent &event) {
    nlohmann::ordered_json fields;
    fields["kind"] = event.kind;
    fields["flags"] = event.flags;
    fields["code"] = event.code;
    fields["key_symbol"] = event.key_symbol;
    fields["repeat_count"] = event.repeat_count;
    fields["modifiers"] = event.modifiers;
    fields["buttons"] = event.buttons;
    fields["reserved"] = event.reserved;
    fields["sequence"] = event.sequence;
    fields["timestamp_micros"] = event.timestamp_micros;
    fields["x"] = event.x;
    fields["y"] = event.y;
    fields["delta_x"] = event.delta_x;
    fields["delta_y"] = event.delta_y;
    fields["scroll_x"] = event.scroll_x;
    fields["scroll_y"] = event.scroll_y;
    nlohmann::ordered_json record;
    record["input"] = std::move(fields);
    return record;
}

// Nothing may unwind into the core's threads.
void on_core_event(const char *event_json, void *) {
    try {
        if (event_json != nullptr) write_line(event_json);
    } catch (...) {}
}

void on_core_input(const QxInputEvent *event, void *) {
    try {
        if (event != nullptr) write_json(input_record_json(*event));
    } catch (...) {}
}

}  // namespace host
