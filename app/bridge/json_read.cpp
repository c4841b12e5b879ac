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

}  // namespace bridge::json_read
