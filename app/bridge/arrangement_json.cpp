#include "bridge/arrangement_json.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "bridge/json_read.h"

namespace bridge {

std::optional<nlohmann::json> to_json_value(const arrangement::Display &d) {
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.width) || !std::isfinite(d.height) ||
        !std::isfinite(d.scale))
        return std::nullopt;
    return nlohmann::json{
        {"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height}, {"scale", d.scale}};
}

std::optional<nlohmann::json> to_json_value(const arrangement::Offset &o) {
    if (!std::isfinite(o.x) || !std::isfinite(o.y)) return std::nullopt;
    return nlohmann::json{{"x", o.x}, {"y", o.y}};
}

std::optional<nlohmann::json> to_json_value(const arrangement::PlacementRecord &r) {
    nlohmann::json out{{"peer_id", r.peer_id}};
    if (r.offset) {
        auto offset = to_json_value(*r.offset);
        if (!offset) return std::nullopt;
        out["offset"] = std::move(*offset);
    }
    out["updated_ms"] = r.updated_ms;
    return out;
}

std::optional<arrangement::Display> display_from_json(const nlohmann::json &value) {
    if (!value.is_object()) return std::nullopt;
    arrangement::Display d;
    for (auto [key, field] : {std::pair{"x", &d.x},
                              {"y", &d.y},
                              {"width", &d.width},
                              {"height", &d.height},
                              {"scale", &d.scale}}) {
        const auto it = value.find(key);
        if (it == value.end()) return std::nullopt;
        const auto number = json_read::f64(*it);
        if (!number) return std::nullopt;
        *field = *number;
    }
    return d;
}

std::optional<arrangement::Offset> offset_from_json(const nlohmann::json &value) {
    if (!value.is_object() || !value.contains("x") || !value.contains("y")) return std::nullopt;
    const auto x = json_read::f64(value["x"]);
    const auto y = json_read::f64(value["y"]);
    if (!x || !y) return std::nullopt;
    return arrangement::Offset{*x, *y};
}

std::optional<arrangement::PlacementRecord> placement_from_json(const nlohmann::json &value) {
    if (!value.is_object() || !value.contains("peer_id") || !value.contains("updated_ms"))
        return std::nullopt;
    arrangement::PlacementRecord r;
    const auto id = json_read::text(value["peer_id"]);
    const auto updated = json_read::u64(value["updated_ms"]);
    if (!id || !updated) return std::nullopt;
    r.peer_id = *id;
    r.updated_ms = *updated;
    if (const auto *offset = json_read::member(value, "offset")) {
        r.offset = offset_from_json(*offset);
        if (!r.offset) return std::nullopt;
    }
    return r;
}

}  // namespace bridge
