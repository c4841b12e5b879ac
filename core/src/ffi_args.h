// Readers of the C interface's text and JSON arguments, kept apart from the core
// so that they can be exercised on their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arrangement/geometry.h"
#include "remap.h"

namespace ffi {

// A copy of a required C text; none for NULL or invalid UTF-8.
std::optional<std::string> text(const char *value);

// Readers of the JSON and text arguments; none when the argument does not read.
std::optional<std::vector<arrangement::Display>> displays_arg(const char *json);
std::optional<arrangement::Offset> offset_arg(const char *json);
std::optional<arrangement::Side> side_arg(const char *value);
std::optional<std::vector<std::string>> addresses_arg(const char *json);
std::optional<remap::ModifierMap> modifier_map_arg(const char *json);

}  // namespace ffi
