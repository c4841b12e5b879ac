// The JSON forms of the arrangement's records, as the core and the user defaults hold
// them. Writers give none when a number is not finite (JSON has no such number);
// readers are strict: a missing or mistyped required member gives none.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "arrangement/geometry.h"
#include "arrangement/placement.h"

namespace bridge {

std::optional<nlohmann::json> to_json_value(const arrangement::Display &display);
std::optional<nlohmann::json> to_json_value(const arrangement::Offset &offset);
std::optional<nlohmann::json> to_json_value(const arrangement::PlacementRecord &record);
std::optional<arrangement::Display> display_from_json(const nlohmann::json &value);
std::optional<arrangement::Offset> offset_from_json(const nlohmann::json &value);
std::optional<arrangement::PlacementRecord> placement_from_json(const nlohmann::json &value);

}  // namespace bridge
