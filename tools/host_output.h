// Line output of core-host: every line on stdout goes through here, so lines
// written by the core's threads and by the command loop never interleave.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "mavrole_core.h"

namespace host {

// Writes one line and flushes it. Raw line breaks inside the text (which JSON
// only allows as white space) become spaces so that one text stays one line.
void write_line(std::string_view text);

// Serializes a JSON value as one compact line; invalid UTF-8 is replaced.
void write_json(const nlohmann::ordered_json &value);

// {"input": {...}} with every field of the record by its field name.
nlohmann::ordered_json input_record_json(const QxInputEvent &event);

// The two callbacks handed to qx_core_create.
void on_core_event(const char *event_json, void *context);
void on_core_input(const QxInputEvent *event, void *context);

}  // namespace host
