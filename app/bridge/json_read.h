// Strict readers of single JSON values, as the core's events and the stored
// documents are decoded: a value of another type, a fraction or negative number
// for an unsigned member, or a number beyond the member's width gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bridge::json_read {

std::optional<std::string> text(const nlohmann::json &value);
std::optional<bool> boolean(const nlohmann::json &value);
std::optional<double> f64(const nlohmann::json &value);
std::optional<std::uint64_t> u64(const nlohmann::json &value);
std::optional<std::uint32_t> u32(const nlohmann::json &value);
std::optional<std::uint16_t> u16(const nlohmann::json &value);
std::optional<std::int64_t> i64(const nlohmann::json &value);

// The member `key` of an object, or nullptr when it is absent or JSON null
// (both read as "no value").
const nlohmann::json *member(const nlohmann::json &object, const char *key);

// Serialises compactly; none when a text is not valid UTF-8.
std::optional<std::string> dump(const nlohmann::json &value);
// Parses a whole text; none when it is not JSON.
std::optional<nlohmann::json> parse(std::string_view text);
// What can be saved of a text that is not JSON because it was cut short (a file truncated
// on disk): the complete elements of its outer array, or the complete members of its
// outer object, before the cut. None when it starts as neither.
std::optional<nlohmann::json> parse_cut(std::string_view text);

}  // namespace bridge::json_read
