#include "bridge/json_read.h"

#include <cmath>
#include <limits>

namespace bridge::json_read {

std::optional<std::string> text(const nlohmann::json &value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json &value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<double> f64(const nlohmann::json &value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<std::uint64_t> u64(const nlohmann::json &value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(v));
    }
    if (value.is_number_float()) {
        // A number written as 3.0 or 1e3 is still a whole number.
        const double v = value.get<double>();
        if (!std::isfinite(v) || v < 0 || v != std::floor(v) || v >= 18446744073709551616.0)
            return std::nullopt;
        return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> u32(const nlohmann::json &value) {
    const auto v = u64(value);
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint16_t> u16(const nlohmann::json &value) {
    const auto v = u64(value);
    if (!v || *v > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::optional<std::int64_t> i64(const nlohmann::json &value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!std::isfinite(v) || v != std::floor(v) || v < -9223372036854775808.0 ||
            v >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

const nlohmann::json *member(const nlohmann::json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> dump(const nlohmann::json &value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> parse(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<nlohmann::json> parse_cut(std::string_view text) {
    using Json = nlohmann::json;
    std::optional<Json> saved;
    std::string key;
    // The parser reports each value as it completes, with its depth: a value at depth 1 is
    // one whole element (or member) of the outer array (or object).
    auto keep = [&](int depth, Json::parse_event_t event, Json &parsed) {
        if (depth == 0 &&
            (event == Json::parse_event_t::array_start || event == Json::parse_event_t::object_start) &&
            !saved)
            saved = event == Json::parse_event_t::array_start ? Json::array() : Json::object();
        if (depth != 1 || !saved) return true;
        if (event == Json::parse_event_t::key) {
            key = parsed.get<std::string>();
        } else if (event == Json::parse_event_t::value || event == Json::parse_event_t::array_end ||
                   event == Json::parse_event_t::object_end) {
            if (saved->is_array())
                saved->push_back(parsed);
            else
                (*saved)[key] = parsed;
        }
        return true;
    };
    Json whole = Json::parse(text, keep, false);
    if (!whole.is_discarded()) return whole;
    return saved;
}

}  // namespace bridge::json_read
