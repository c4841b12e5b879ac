#include "ffi_args.h"

#include <cstring>

#include "json_reader.h"
#include "model.h"
#include "text.h"

namespace ffi {
namespace {

template <class T>
std::optional<T> ok(Result<T> result) {
    if (!result) return std::nullopt;
    return std::move(*result);
}

std::optional<Json> json_arg(const char *value, json_reader::Duplicates duplicates) {
    auto t = text(value);
    if (!t) return std::nullopt;
    return ok(json_reader::parse(*t, duplicates));
}

}  // namespace

std::optional<std::string> text(const char *value) {
    if (!value) return std::nullopt;
    std::string_view view(value, std::strlen(value));
    if (!text::is_valid_utf8(view)) return std::nullopt;
    return std::string(view);
}

std::optional<std::vector<arrangement::Display>> displays_arg(const char *json) {
    auto value = json_arg(json, json_reader::Duplicates::Refuse);
    if (!value || !value->is_array()) return std::nullopt;
    return ok(model::read_displays(*value));
}

std::optional<arrangement::Offset> offset_arg(const char *json) {
    auto value = json_arg(json, json_reader::Duplicates::Refuse);
    if (!value) return std::nullopt;
    return ok(model::read_offset(*value));
}

std::optional<arrangement::Side> side_arg(const char *value) {
    auto t = text(value);
    if (!t) return std::nullopt;
    return ok(model::read_side(*t));
}

std::optional<std::vector<std::string>> addresses_arg(const char *json) {
    auto value = json_arg(json, json_reader::Duplicates::Refuse);
    if (!value) return std::nullopt;
    return ok(model::read_strings(*value));
}

std::optional<remap::ModifierMap> modifier_map_arg(const char *json) {
    auto value = json_arg(json, json_reader::Duplicates::Refuse);
    if (!value) return std::nullopt;
    return ok(model::read_modifier_map(*value));
}

}  // namespace ffi
